#pragma once
// The process environment of the main window tests.
#include <QString>

namespace wintest {

// Call first in main(), before QApplication and any thread: a network
// namespace of the process's own with loopback up, the deployment keys, a
// private working folder (HOME, XDG folders, the current directory) and a
// logins file with mode 0600.
void prepareEnvironment();

// Empty when the environment is ready, else why not.
QString environmentProblem();

// The private working folder and the logins file in it.
QString workFolder();
QString loginsPath();

// The login pair the logins file gives.
extern const char *const kDevUser;
extern const char *const kDevPassword;

} // namespace wintest
