#pragma once
// What the operation tests share: a device bound to a scripted camera and
// the golden request bodies.
#include "OnvifBase.h"
#include "OnvifDevice.h"
#include "OnvifOther.h"
#include "scripted_camera.h"

#include <QFile>
#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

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

// A device that has read the camera's service addresses (media, PTZ,
// imaging, events).
class ServicedDeviceTest : public CameraDeviceTest
{
protected:
    void SetUp() override
    {
        CameraDeviceTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(base->getServices());
    }
};

// One row of the operation table: the call, what the camera records, where it
// goes, and what comes back.
struct OperationRow {
    const char* name;
    bool needsServices;   // GetServices first, for the media, PTZ, imaging and event addresses
    std::function<QString(OnvifDevice&, OnvifBase&, OnvifOther&)> call;
    QStringList ops;      // operations the camera records, in order
    QStringList goldens;  // golden bodies of those requests
    const char* path;     // where every request of the row goes
    bool secured;         // carries the WS-Security header of the device's login
    int timeoutMs;        // waiting time on a silent camera; 0 when nothing or several requests are sent
    const char* result;   // "{base}" stands for the camera's address
};

inline void PrintTo(const OperationRow& row, std::ostream* os)
{
    *os << row.name;
}

inline std::string rowName(const ::testing::TestParamInfo<OperationRow>& info)
{
    return info.param.name;
}

// The rows that make one request each, whose waiting time can be told apart.
inline std::vector<OperationRow> singleRequestRows(const std::vector<OperationRow>& rows)
{
    std::vector<OperationRow> out;
    for (const OperationRow& row : rows)
        if (row.timeoutMs > 0)
            out.push_back(row);
    return out;
}

class OperationTable : public CameraDeviceTest, public ::testing::WithParamInterface<OperationRow>
{
};

using OperationTimeouts = OperationTable;
