#pragma once
// Symbols of the widget toolkit are hidden unless marked with this.
#define TORVIK_EXPORT __attribute__((visibility("default")))
