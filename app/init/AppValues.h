#pragma once
// The installation values the station needs to log in to cameras: the login
// pairs and the keys shared with the cameras. Without them every camera
// fails its login, so the start says which are missing and where to mend it.
#include "AppConfigReasons.h"
#include "IPCLoginValues.h"

#include <QStringList>

// The login pairs read into the settings, and one line per login value that
// cannot be read (file, key and reason, never a value); a file that cannot be
// read at all gives one line naming every value and the whole file.
QStringList checkLoginValues();

// One line per deployment key that cannot be read (file, key and reason,
// never a value), or one naming every key and the whole file when it is
// missing or refused.
QStringList checkDeployKeys();

// One Warning line in the log per problem and one message box listing them
// all, each naming the README section. Nothing when `problems` is empty.
void reportMissingValues(const QStringList &problems);
