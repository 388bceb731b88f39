#pragma once
// Symbols of the self-update library are hidden unless marked with this.
#define SULMO_EXPORT __attribute__((visibility("default")))
// Private members of an exported class stay inside the library.
#define SULMO_HIDDEN __attribute__((visibility("hidden")))
