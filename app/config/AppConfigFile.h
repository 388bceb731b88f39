#pragma once
// Opening and finishing one settings file, shared by the readers and writers.
#include <QSettings>
#include <QString>
#include <memory>

// The INI file at `path` (by the path rule), UTF-8. For writing, its folder is
// created first.
std::unique_ptr<QSettings> openIni(const QString &path, bool forWriting);
// sync(); a Warning names the file when it could not be written.
bool finishIniWrite(QSettings &ini);
