#pragma once
// What the operation tests share: a device bound to a scripted camera and
// the golden request bodies.
#include "OnvifBase.h"
#include "OnvifDevice.h"
#include "OnvifOther.h"
#include "scripted_camera.h"

#include <QFile>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

// The operation element of a recorded SOAP request: the lines between the
// Body's opening and closing lines, with LF line ends. Null when the body is
// not CR LF throughout or has no Body.
inline QString recordedOperation(const QJsonObject& request)
{
    const QString body = request.value(QStringLiteral("body")).toString();
    if (QString(body).remove(QStringLiteral("\r\n")).contains(QLatin1Char('\n')))
        return QString();
    const QString text = QString(body).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const int open = text.indexOf(QLatin1String("<s:Body "));
    const int start = text.indexOf(QLatin1Char('\n'), open);
    const int end = text.lastIndexOf(QLatin1String("\n  </s:Body>"));
    if (open < 0 || start < 0 || end <= start)
        return QString();
    return text.mid(start + 1, end - start - 1);
}

inline QString golden(const QString& name)
{
    QFile f(QStringLiteral(ONVIF_GOLDEN_DIR "/") + name + QStringLiteral(".xml"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("(no golden file %1)").arg(name);
    QString text = QString::fromUtf8(f.readAll());
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

inline QString yes(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

class CameraDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(camera.start()) << camera.error().toStdString();
        device.reset(new OnvifDevice);
        // The login is the station's default one.
        device->setOnvifAddr(camera.deviceAddr());
        base = device->findChild<OnvifBase*>();
        other = device->findChild<OnvifOther*>();
        ASSERT_TRUE(base && other);
    }

    QString lastOp() const
    {
        const QList<QJsonObject> r = camera.requests();
        return r.isEmpty() ? QString() : r.last().value(QStringLiteral("op")).toString();
    }

    ScriptedCamera camera;
    std::unique_ptr<OnvifDevice> device;
    OnvifBase* base = nullptr;
    OnvifOther* other = nullptr;
};
