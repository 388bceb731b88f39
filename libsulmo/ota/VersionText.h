#pragma once
// The version a version file announces becomes part of a file name and a URL,
// so only "V" or "v" and one to four dot-separated numbers of at most nine
// digits are taken.
#include <QString>

bool isVersionText(const QString &version);
