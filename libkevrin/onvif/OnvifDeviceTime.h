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
