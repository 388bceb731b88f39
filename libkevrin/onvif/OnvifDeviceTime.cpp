#include "OnvifDeviceTime.h"

#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>

OnvifCameraTime readCameraTime(const QByteArray& answer)
{
    OnvifCameraTime time;
    QHash<QString, int> utcFields;
    QXmlStreamReader reader(answer);
    int utcDepth = 0;   // > 0 while inside UTCDateTime
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement) {
            if (utcDepth > 0)
                --utcDepth;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QString name = reader.name().toString();
        if (utcDepth > 0) {
            ++utcDepth;
            static const QStringList fields = {QStringLiteral("Year"),   QStringLiteral("Month"),
                                               QStringLiteral("Day"),    QStringLiteral("Hour"),
                                               QStringLiteral("Minute"), QStringLiteral("Second")};
            if (fields.contains(name) && !utcFields.contains(name)) {
                bool ok = false;
                const int value = reader.readElementText().trimmed().toInt(&ok);
                --utcDepth;   // readElementText consumed the end element
                if (ok)
                    utcFields.insert(name, value);
            }
        } else if (name == QLatin1String("UTCDateTime") && !time.utc.isValid() && utcFields.isEmpty()) {
            utcDepth = 1;
        } else if (name == QLatin1String("TZ") && time.zone.isEmpty()) {
            time.zone = reader.readElementText().trimmed();
        }
    }
    if (reader.hasError() || utcFields.size() != 6)
        return OnvifCameraTime{QDateTime(), time.zone};
    const QDate date(utcFields.value(QStringLiteral("Year")), utcFields.value(QStringLiteral("Month")),
                     utcFields.value(QStringLiteral("Day")));
    const QTime clock(utcFields.value(QStringLiteral("Hour")), utcFields.value(QStringLiteral("Minute")),
                      utcFields.value(QStringLiteral("Second")));
    if (date.isValid() && clock.isValid())
        time.utc = QDateTime(date, clock, Qt::UTC);
    return time;
}

bool posixZoneOffset(const QString& zone, int* secondsEast)
{
    // std name (three or more letters, or <...> quoted), then the offset west
    // of UTC: [+-]hh[:mm[:ss]]. A daylight-saving part may follow; its rules
    // are not applied.
    static const QRegularExpression form(QStringLiteral(
        "^(?:[A-Za-z]{3,}|<[A-Za-z0-9+-]{3,}>)([+-]?)(\\d{1,2})(?::(\\d{2}))?(?::(\\d{2}))?(?:[A-Za-z<].*)?$"));
    const QRegularExpressionMatch m = form.match(zone);
    if (!m.hasMatch())
        return false;
    const int hours = m.captured(2).toInt();
    const int minutes = m.captured(3).toInt();
    const int seconds = m.captured(4).toInt();
    if (hours > 24 || minutes > 59 || seconds > 59)
        return false;
    const int west = hours * 3600 + minutes * 60 + seconds;
    *secondsEast = m.captured(1) == QLatin1String("-") ? west : -west;
    return true;
}
