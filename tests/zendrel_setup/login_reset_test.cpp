// New login data for a camera: a camera of stream protocol 4 is connected
// anew when it can be, the others hand the data to their open connections
// through the second protocol's library. The data never show anywhere.
#include "IPCDaemonWorker.h"
#include "command_log.h"
#include "dorc_control.h"
#include "sdk_started.h"
#include "setup_station.h"

#include <QLoggingCategory>

namespace {

using namespace setuptest;

const char *const kNewUser = "Zq7-operator-5150";
const char *const kNewPassword = "Pw9-secret-7788";

// Every Qt message of any category while it lives.
class QtMessages
{
public:
    QtMessages()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("*=true"));
        s_self = this;
        m_old = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &ctx, const QString &msg) {
            QMutexLocker l(&s_self->m_lock);
            s_self->m_text += QLatin1String(ctx.category ? ctx.category : "") + QLatin1Char(' ') + msg + '\n';
        });
    }
    ~QtMessages()
    {
        qInstallMessageHandler(m_old);
        QLoggingCategory::setFilterRules(QString());
        s_self = nullptr;
    }
    QString text()
    {
        QMutexLocker l(&m_lock);
        return m_text;
    }

private:
    static QtMessages *s_self;
    QtMessageHandler m_old = nullptr;
    QMutex m_lock;
    QString m_text;
};
QtMessages *QtMessages::s_self = nullptr;

class LoginReset : public SetupStation
{
protected:
    void SetUp() override
    {
        SetupStation::SetUp();
        dorc_control::reset();
    }
    void TearDown() override
    {
        SetupStation::TearDown();
        dorc_control::reset();
    }

    // A second-protocol camera connected through the library's script.
    IPCHelper::Device dorcCamera(const QString &serial, int protocolSet, int channels)
    {
        KDevSrchUserData r;
        kSetText(r.SerialNo, serial);
        kSetText(r.Address, "10.9.8.7");
        r.NetProtocolSet = protocolSet;
        r.CmdProto = KPROTO_DORC;
        r.ChannelNum = channels;
        r.StreamCount = 2 * channels;
        r.StreamNumPerChannel = 2;
        // The SDK starts on its own thread with the station.
        EXPECT_TRUE(waitSdkStarted());
        IPCHelper::Device d(new KNetDevice(KPROTO_DORC, channels, 2 * channels));
        d->setUserData(r);
        d->setParam(QStringLiteral("10.9.8.7"), 9101);
        dorc_control::setConnectOutcome(DOR_CONN_CONNECTED);
        EXPECT_EQ(d->connect(3, 20), KRET_OK);
        dorc_control::waitIdle();
        IPCHelper::addDevice(serial, d);
        return d;
    }
    void resetLogin(const char *serial)
    {
        results.clear();
        log.clear();
        dorc_control::clearCalls();
        send(CMD_RESET_CONN_PARAM, QString::fromLatin1(serial), QString::fromLatin1(kNewUser),
             QString::fromLatin1(kNewPassword));
        ASSERT_TRUE(settle());
    }
    static int resets() { return int(dorc_control::calls("DORC_ResetConnectParam").size()); }
};

TEST_F(LoginReset, StreamProtocol4CamerasConnectAnewOnlyWhenTheyCan)
{
    QtMessages qt;
    startWith({{"127.0.0.2", "LR-CONNECTED"}});
    CommandLog commands;
    // A camera that is connected keeps its connection.
    resetLogin("LR-CONNECTED");
    EXPECT_EQ(commands.count(CMD_CONNECT), 0);
    const IPCHelper::Device connected = IPCHelper::getDevice("LR-CONNECTED");
    EXPECT_EQ(connected->getUserName(), QString(kNewUser));
    EXPECT_EQ(connected->getPassword(), QString(kNewPassword));
    EXPECT_TRUE(this->connected(connected));

    // One that is not connected, with an address to reach it by, is.
    const IPCHelper::Device idle = recordOnly("LR-IDLE", [](KDevSrchUserData &) {});
    idle->setParam(QStringLiteral("127.0.0.99"), 9101);
    resetLogin("LR-IDLE");
    // New login values are tried at once, past the address's pace.
    EXPECT_EQ(commands.lines(), QStringList{"CONNECT LR-IDLE true"});
    EXPECT_EQ(idle->getPassword(), QString(kNewPassword));

    // Without a usable address nothing is sent.
    commands.clear();
    const IPCHelper::Device unusable = recordOnly("LR-NOADDR", [](KDevSrchUserData &) {});
    unusable->setParam(QStringLiteral("0.0.0.0"), 9101);
    resetLogin("LR-NOADDR");
    EXPECT_EQ(commands.count(CMD_CONNECT), 0);
    EXPECT_EQ(unusable->getUserName(), QString(kNewUser));
    EXPECT_EQ(resets(), 0);

    // The data went nowhere but to the camera objects.
    ASSERT_TRUE(IPCDaemonWorker::Instance()->waitForDone(20000));
    for (const QString &where : {results.all().join('\n'), log.all(), qt.text()}) {
        EXPECT_FALSE(where.contains(QLatin1String(kNewUser))) << where.toStdString();
        EXPECT_FALSE(where.contains(QLatin1String(kNewPassword))) << where.toStdString();
    }
    EXPECT_TRUE(results.take().isEmpty());
}

TEST_F(LoginReset, OtherCamerasHandTheDataToTheirConnectionsAndEachStream)
{
    QtMessages qt;
    startStation();
    AppConfig::ActiveStream = 1;
    // Stream protocol 1 with three channels; only channel 1 has its stream
    // open, so the other two fail and the loop goes on past them.
    const IPCHelper::Device perStream = dorcCamera("LR-STREAMS", 0x30, 3);
    ASSERT_EQ(perStream->openStream(1, 1, 3000), KRET_OK);
    dorc_control::waitIdle();
    resetLogin("LR-STREAMS");
    const auto made = dorc_control::calls("DORC_ResetConnectParam");
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].texts.at(0), kNewUser);
    EXPECT_EQ(made[1].texts.at(0), kNewUser);
    EXPECT_NE(made[0].handle, made[1].handle);
    EXPECT_EQ(log.count("Error (istupwk) reset stream param err 1"), 2) << log.all().toStdString();
    EXPECT_EQ(log.count("reset stream param err"), 2) << log.all().toStdString();
    EXPECT_FALSE(log.has("reset connect param err"));

    // Stream protocol 2: the connection only.
    dorcCamera("LR-RTSP", 0x14, 2);
    resetLogin("LR-RTSP");
    EXPECT_EQ(resets(), 1);
    EXPECT_FALSE(log.has("(istupwk)")) << log.all().toStdString();

    // The connection refuses: nothing more is tried.
    dorcCamera("LR-REFUSED", 0x30, 2);
    dorc_control::pushResult("DORC_ResetConnectParam", 7);
    resetLogin("LR-REFUSED");
    EXPECT_EQ(resets(), 1);
    EXPECT_TRUE(log.has("Error (istupwk) reset connect param err 1")) << log.all().toStdString();
    EXPECT_FALSE(log.has("reset stream param err"));

    // A vukp camera without stream protocol 4 cannot take it.
    recordOnly("LR-VUKP", [](KDevSrchUserData &r) { r.NetProtocolSet = 0x20; });
    resetLogin("LR-VUKP");
    EXPECT_TRUE(log.has("Error (istupwk) reset connect param err 5")) << log.all().toStdString();

    EXPECT_TRUE(results.take().isEmpty());
    for (const QString &where : {log.all(), qt.text()}) {
        EXPECT_FALSE(where.contains(QLatin1String(kNewUser))) << where.toStdString();
        EXPECT_FALSE(where.contains(QLatin1String(kNewPassword))) << where.toStdString();
    }
}

} // namespace
