/*
 * Reads a camera's XML answer in one pass, collecting six UTC numbers and the zone text, and
 * builds the time after the loop so that a broken answer yields no time.
 */
#include "OnvifDeviceTime.h"

#include <QHash>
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
        // The depth counts open elements from UTCDateTime inward, so a Year in another block is
        // not taken: UTCDateTime gives 1, a child 2, a Year inside that child 3.
        if (utcDepth > 0) {
            ++utcDepth;
            static const QStringList fields = {QStringLiteral("Year"),   QStringLiteral("Month"),
                                               QStringLiteral("Day"),    QStringLiteral("Hour"),
                                               QStringLiteral("Minute"), QStringLiteral("Second")};
            // The first readable value of a field wins. A text that is no number is not stored, so
            // the count of six below can fail.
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
    // The zone read so far is kept even when the time is refused.
    if (reader.hasError() || utcFields.size() != 6)
        return OnvifCameraTime{QDateTime(), time.zone};
    const QDate date(utcFields.value(QStringLiteral("Year")), utcFields.value(QStringLiteral("Month")),
                     utcFields.value(QStringLiteral("Day")));
    const QTime clock(utcFields.value(QStringLiteral("Hour")), utcFields.value(QStringLiteral("Minute")),
                      utcFields.value(QStringLiteral("Second")));
    // A month of 13 or an hour of 24 leaves utc invalid; nothing rolls over.
    if (date.isValid() && clock.isValid())
        time.utc = QDateTime(date, clock, Qt::UTC);
    return time;
}
