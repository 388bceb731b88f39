#pragma once
#include <QString>

// "download" in the program's folder, created when missing.
QString makeDownloadFolder();

// The largest version or configuration file the update server may send.
constexpr qint64 kIniFileMax = 64 * 1024;

// Reads an INI file the update server sent, refusing one larger than a
// version or configuration file can be.
bool isSmallIniFile(const QString &path);
