#pragma once
// Symbols of libkevrin are hidden unless marked with this.
#define KEVRIN_EXPORT __attribute__((visibility("default")))
