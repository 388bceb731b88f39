#pragma once
// Symbols of the station's shared libraries are hidden unless marked with this.
#define ZD_EXPORT __attribute__((visibility("default")))
