#pragma once
// The camera's clock as its GetSystemDateAndTime answer gives it: the UTC date
// and time and the POSIX time zone text, read by local name in any prefix.
#include <QByteArray>
#include <QDateTime>
#include <QString>

struct OnvifCameraTime {
    QDateTime utc;   // invalid when the answer has no complete UTCDateTime
    QString zone;    // the TZ text; empty when the answer has none
};

OnvifCameraTime readCameraTime(const QByteArray& answer);

// The offset east of UTC, in seconds, of a POSIX zone text's standard time
// ("CST-8" gives +8 h, "UTC0" 0, "EST5EDT,M3.2.0,M11.1.0" -5 h); false when
// the text is no POSIX zone.
bool posixZoneOffset(const QString& zone, int* secondsEast);
