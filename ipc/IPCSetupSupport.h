#pragma once
// What every set-up handler shares: the camera looked up by its serial, the
// log lines with the worker's tag, and the line for the camera's test log.
#include <QString>
#include <QVariant>

#include "IPCHelper.h"

namespace ipcsetup {

// Levels of a test-log line.
enum Level : int { Info = 0, Warning = 1, Error = 2 };

// The registered camera of var1; else null after the Warning "%1 not find".
IPCHelper::Device registeredDevice(const QVariant &var1);
// Error log: text followed by the code.
void logError(const char *text, int code);
// Error log of a text made by the caller.
void logErrorText(const QString &text);
// A line for the camera's test log (its text already translated).
void result(const QVariant &var1, int level, const QString &text);
// The same with a source text of the context "QObject", translated here.
void result(const QVariant &var1, int level, const char *sourceText);

} // namespace ipcsetup
