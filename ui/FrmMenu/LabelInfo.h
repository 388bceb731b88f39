#pragma once
// The identity of the camera under test as printed on its label.
#include <QMetaType>
#include <QString>

struct LabelInfo
{
    QString cloudId = QStringLiteral("0123456789");
    QString qrCode = QStringLiteral("QR Code");
    QString serialNumber = QStringLiteral("0123456789");
    QString mac = QStringLiteral("AA:BB:CC:DD:EE:FF");
};
Q_DECLARE_METATYPE(LabelInfo)
