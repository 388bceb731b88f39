#pragma once
#include "AppParts.h"

// The whole life of the program: toolkit and application set-up, one instance
// only, the window's event loop, settings written back, and a restart when the
// loop ended with RestartCode. Returns 0 on every path.
int appMain(int argc, char **argv, const AppParts &parts);

// Exit code of the event loop that asks for a fresh start of the program.
const int RestartCode = 773;
