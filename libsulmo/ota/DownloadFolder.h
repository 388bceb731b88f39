#pragma once
#include <QString>

// "download" in the program's folder, created when missing.
QString makeDownloadFolder();

// The largest version or configuration file the update server may send: a
// download of one stops there.
constexpr qint64 kIniFileMax = 64 * 1024;
