#pragma once
#include <QString>

// "download" in the program's folder, created when missing.
QString makeDownloadFolder();

// Reads an INI file the update server sent, refusing one larger than a
// version or configuration file can be.
bool isSmallIniFile(const QString &path);
