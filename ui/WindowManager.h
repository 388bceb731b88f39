#pragma once
// Whether a window manager runs on the program's display. Under one, the
// manager places full-screen windows and gives them back; without one the
// program does it itself.

// True under a window manager (X11: one that names its check window on the
// root window, as the desktop conventions ask; Wayland: always); false on a
// bare X server and on the platforms without windows on a screen.
bool windowManagerRuns();
