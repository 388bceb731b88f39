#pragma once
// Reading a camera firmware version "V<a>.<b>.<c>[tail]". Numbers that are not
// there stay 0; numbers too large for an int saturate, so a hostile version
// text never reaches undefined behaviour or overflows a buffer.
#include <QByteArray>
#include <QString>

struct SoftwareVersionNumbers {
    int part[3] = {0, 0, 0};
};

SoftwareVersionNumbers readSoftwareVersion(const QByteArray &text);
// "%02d.%02d.%02d": V1.6.57 gives 01.06.57, an unreadable text 00.00.00.
QString formatSoftwareVersion(const QByteArray &text);
// "V%02d.%02d.%02d", the form the version gates compare as text.
QString gateVersionText(const QByteArray &text);
