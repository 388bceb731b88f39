// The device facade: one place that checks replies, the default login, and
// the signals it relays from its parts.
#include "OnvifDevice.h"
#include "OnvifEvent.h"
#include "OnvifRequest.h"
#include "scripted_camera.h"
#include "spin.h"
#include "test_login.h"

#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A finished reply with a given error and body, as the network would hand it over.
class FakeReply : public QNetworkReply
{
public:
    // The reply is finished before anyone can connect to it, so the code under test must read its
    // state and not wait for a signal.
    FakeReply(NetworkError error, const QString& text, const QByteArray& body)
        : content(body)
    {
        open(QIODevice::ReadOnly);
        setError(error, text);
        setFinished(true);
    }
    void abort() override {}
    bool isSequential() const override { return true; }
    // The base class may hold bytes it has already read ahead; they are added so that a reader
    // does not stop short of them.
    qint64 bytesAvailable() const override { return content.size() - offset + QIODevice::bytesAvailable(); }

protected:
    // Each call moves the offset on. At the end n is 0 and nothing more is copied.
    qint64 readData(char* data, qint64 max) override
    {
        const qint64 n = qMin<qint64>(max, content.size() - offset);
        std::memcpy(data, content.constData() + offset, size_t(n));
        offset += n;
        return n;
    }

private:
    QByteArray content;
    qint64 offset = 0;
};

TEST(OnvifDeviceCheck, RepliesAreJudgedInOnePlace)
{
    // The four lead bytes and the twelve characters after them make up the given length of 16.
    const QByteArray jpeg("\xff\xd8\xff\xe0 image bytes", 16);
    // The number in a reported text is Qt's NetworkError value and not an HTTP status:
    // InternalServerError is 401 in that enumeration, and UnknownNetworkError is 99. An empty
    // answer is refused without a report, and snapshot bytes are accepted without being relayed.
    const struct {
        const char* name;
        QNetworkReply::NetworkError error;
        const char* errorText;
        QByteArray body;
        const char* flag;
        bool verdict;
        const char* reported;   // receiveError text, or nullptr
        bool relayed;           // receiveData emitted
    } rows[] = {
        {"network failure", QNetworkReply::UnknownNetworkError, "boom", QByteArray(), "获取设备时间", false,
         "获取设备时间 -> 错误标识: 99  错误信息: boom", false},
        {"HTTP failure with a body", QNetworkReply::InternalServerError, "Internal Server Error", "<fault/>",
         "设置主机名称", false, "设置主机名称 -> 错误标识: 401  错误信息: Internal Server Error", false},
        {"empty answer", QNetworkReply::NoError, "", QByteArray(), "获取主机名称", false, nullptr, false},
        {"answer", QNetworkReply::NoError, "", "<ok/>", "获取主机名称", true, nullptr, true},
        {"snapshot bytes", QNetworkReply::NoError, "", jpeg, "收到截图", true, nullptr, false},
    };
    OnvifDevice device;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The device is shared by the rows but the spies are made anew for each, so their counts
        // start at zero.
        QSignalSpy errors(&device, &OnvifDevice::receiveError);
        QSignalSpy data(&device, &OnvifDevice::receiveData);
        // The QPointer turns null when the reply is deleted, which is how its release is observed
        // after the check.
        QPointer<QNetworkReply> reply = new FakeReply(row.error, QLatin1String(row.errorText), row.body);
        QByteArray buffer;
        EXPECT_EQ(device.checkData(reply, buffer, QString::fromUtf8(row.flag)), row.verdict);
        // Holds for the refused rows too: the body "<fault/>" reaches the buffer although the
        // verdict is false.
        EXPECT_EQ(buffer, row.body);
        if (row.reported) {
            ASSERT_EQ(errors.count(), 1);
            EXPECT_EQ(errors.at(0).at(0).toString(), QString::fromUtf8(row.reported));
        } else {
            EXPECT_EQ(errors.count(), 0);
        }
        EXPECT_EQ(data.count(), row.relayed ? 1 : 0);
        // The reply is released by the check.
        EXPECT_TRUE(spinUntil([&] { return reply.isNull(); }, 2000));
    }
    // A null reply is refused quietly: the buffer keeps its content and no error is emitted.
    QByteArray untouched("kept");
    QSignalSpy errors(&device, &OnvifDevice::receiveError);
    EXPECT_FALSE(device.checkData(nullptr, untouched, QStringLiteral("获取设备时间")));
    EXPECT_EQ(untouched, QByteArray("kept"));
    EXPECT_EQ(errors.count(), 0);
}

TEST(OnvifDeviceLogin, NewDeviceSignsWithTheStationsDefaultLogin)
{
    OnvifDevice device;
    // No login has been set, so the name in the header must be the default one. getHeader() gives
    // the whole header element, while getToken() gives the token without it.
    const QString header = device.getHeader();
    EXPECT_TRUE(header.contains(QStringLiteral("<Username>%1</Username>").arg(QLatin1String(kDefaultUser))));
    EXPECT_FALSE(header.contains(QLatin1String(ScriptedCamera::kPassword)));
    EXPECT_TRUE(device.getToken().contains(QLatin1String("<Nonce ")));
    EXPECT_FALSE(device.getToken().contains(QLatin1String("<s:Header>")));
}

TEST(OnvifDeviceRelay, EventsWithADataItemReachTheDeviceKeyedByItsAddress)
{
    OnvifDevice device;
    device.setOnvifAddr(QStringLiteral("http://10.9.8.7/onvif/device_service"));
    QSignalSpy events(&device, &OnvifDevice::receiveEvent);
    OnvifEventInfo motion;
    motion.terminationTime = QStringLiteral("2024-01-02T03:05:05Z");
    motion.dataName = QStringLiteral("IsMotion");
    motion.dataValue = QStringLiteral("true");
    // The signal is emitted straight from the request object, so no camera is needed. The count is
    // read without running the event loop, so the relay has to be a direct one.
    emit device.getRequest()->receiveEvent(motion);
    emit device.getRequest()->receiveEvent(OnvifEventInfo());   // nothing to relay
    // One relayed event out of two: the default-made one has no data item and is dropped.
    ASSERT_EQ(events.count(), 1);
    EXPECT_EQ(events.at(0).at(0).toString(), QStringLiteral("http://10.9.8.7/onvif/device_service"));
    EXPECT_EQ(events.at(0).at(1).value<OnvifEventInfo>().dataName, QStringLiteral("IsMotion"));
}

TEST(OnvifDeviceRelay, SentBodiesAndAnswersAreRelayed)
{
    ScriptedCamera camera;
    ASSERT_TRUE(camera.start()) << camera.error().toStdString();
    OnvifDevice device;
    device.setOnvifAddr(camera.deviceAddr());
    QSignalSpy sent(&device, &OnvifDevice::sendData);
    QSignalSpy answers(&device, &OnvifDevice::receiveData);
    // The call returns the answer's text, so the whole exchange is over by now and the spies can
    // be read without waiting.
    EXPECT_EQ(device.systemReboot(), QStringLiteral("Message:Rebooting in 30 seconds"));
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(sent.at(0).at(1).toString(), camera.deviceAddr());
    // The space after the name asks for the request element with an attribute;
    // "SystemRebootResponse" would not match.
    EXPECT_TRUE(sent.at(0).at(0).toByteArray().contains("<SystemReboot "));
    ASSERT_EQ(answers.count(), 1);
    EXPECT_TRUE(answers.at(0).at(0).toByteArray().contains("SystemRebootResponse"));
}

TEST(OnvifDeviceEvents, SubscriptionWithoutEventAddressSendsNothingAndKeepsRenewing)
{
    ScriptedCamera camera;
    ASSERT_TRUE(camera.start()) << camera.error().toStdString();
    OnvifDevice device;
    device.setOnvifAddr(camera.deviceAddr());
    // Only the device address is set, and no call has fetched the camera's event address, so it is
    // still empty when the pull starts.
    EXPECT_TRUE(device.getEvent().isEmpty());
    device.pullMessage();
    // The timer is reached through the object tree by its object name, so renaming it or giving it
    // another parent breaks this lookup.
    QTimer* renew = device.findChild<OnvifEvent*>()->findChild<QTimer*>(QStringLiteral("renewTimer"));
    ASSERT_NE(renew, nullptr);
    EXPECT_TRUE(renew->isActive());
    // 600000 ms is ten minutes.
    EXPECT_EQ(renew->interval(), 600000);
    EXPECT_TRUE(camera.requests().isEmpty());
}

} // namespace
