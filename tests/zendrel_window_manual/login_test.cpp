// Device Login: new login data for the registered cameras, for this run only.
#include "manual_fixture.h"

#include "FrmDevLogin.h"
#include "dorc_control.h"
#include "sdk_started.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

namespace {

const char *const kCameraPassword = "operator-pass 2";
const char *const kProto1User = "streamer";
const char *const kProto1Password = "proto1-pass";

class DeviceLogin : public ManualTest
{
protected:
    void SetUp() override
    {
        // ManualTest::SetUp runs first, and the reset follows, so outcomes and calls left in
        // dorc_control by an earlier test do not reach this one.
        ManualTest::SetUp();
        dorc_control::reset();
    }
    void TearDown() override
    {
        // The base TearDown destroys the window and clears the device registry while dorc_control
        // still has this test's state; the reset comes last.
        ManualTest::TearDown();
        dorc_control::reset();
    }

    // A camera of stream protocol 1 behind the second protocol's library,
    // logged in with the pair of its own.
    IPCHelper::Device streamProtocol1Camera(const QString &serial)
    {
        // The SDK has to be up before a KNetDevice is built and connected by hand. This camera
        // does not come from the search, as those of addCamera do.
        EXPECT_TRUE(ipctest::waitSdkStarted());
        KDevSrchUserData r;
        kSetText(r.SerialNo, serial.toLatin1().constData());
        kSetText(r.Address, "10.9.8.7");
        r.NetProtocolSet = 0x30;
        r.CmdProto = KPROTO_DORC;
        r.ChannelNum = 1;
        r.StreamCount = 2;
        r.StreamNumPerChannel = 2;
        IPCHelper::Device d(new KNetDevice(KPROTO_DORC, 1, 2));
        d->setUserData(r);
        d->setParam(QStringLiteral("10.9.8.7"), 9101);
        d->setUserName(QString::fromLatin1(kProto1User));
        d->setPassword(QString::fromLatin1(kProto1Password));
        // The outcome is set before connect(), which runs into it; waitIdle() then lets the
        // connect finish before the stream protocol is read.
        dorc_control::setConnectOutcome(DOR_CONN_CONNECTED);
        EXPECT_EQ(d->connect(3, 20), KRET_OK);
        dorc_control::waitIdle();
        EXPECT_EQ(d->getStreamProtocol(), KTRANS_PER_STREAM);
        IPCHelper::addDevice(serial, d);
        return d;
    }

    // Answers the login dialog when it opens: the password, then OK or Cancel.
    void answerLogin(const QString &password, bool accept, bool *shown)
    {
        // The click that opens the login dialog blocks in the dialog's own event loop, so the
        // answer has to be queued before the click and runs inside that loop. The lambda copies
        // its arguments because answerLogin has returned by then; the bool behind `shown` must
        // outlive the click.
        QTimer::singleShot(0, [=] {
            QWidget *frame = QApplication::activeModalWidget();
            auto *dialog = frame ? frame->findChild<FrmDevLogin *>() : nullptr;
            *shown = dialog != nullptr;
            if (!dialog)
                return;
            EXPECT_EQ(frame->windowTitle(), "Device Login");
            dialog->findChild<QLineEdit *>("ledPassword")->setText(password);
            dialog->findChild<QPushButton *>(accept ? "btnOK" : "btnCancel")->click();
        });
    }
};

// Gives one "path: secret" entry for a secret found in a file, so a file holding two of them
// yields two entries. Subfolders are searched too; logins.ini and files that do not open are
// skipped.
QStringList iniFilesHolding(const QString &folder, const QStringList &secrets)
{
    QStringList found;
    QDirIterator it(folder, {"*.ini"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.fileName().endsWith("/logins.ini") || !f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = f.readAll();
        for (const QString &s : secrets)
            if (text.contains(s.toUtf8()))
                found << f.fileName() + ": " + s;
    }
    return found;
}

TEST_F(DeviceLogin, NewPasswordLogsTheCamerasInAndStaysForTheRun)
{
    // The station's settings as the operator left them: no automatic preview.
    const QString config = wintest::workFolder() + "/config";
    QDir().mkpath(config);
    {
        // The block ends the QSettings object, which writes the file out before readConfig reads
        // it.
        QSettings setup(config + "/setup.ini", QSettings::IniFormat);
        setup.setValue("AutoExec/EnableAutoPreview", 0);
    }
    AppConfig::readConfig(config + "/setup.ini");
    ASSERT_FALSE(AppConfig::EnableAutoPreview);

    const char *const serials[] = {"MAN-LOGIN-1", "MAN-LOGIN-2", "MAN-LOGIN-3"};
    for (int i = 0; i < 3; ++i)
        addCamera(10 + i, serials[i], kCameraPassword);
    for (int i = 0; i < 3; ++i) {
        // Waits for registration only: the cameras hold another password than the station's, so
        // they are found but not connected. Hosts 10 to 12 belong to i = 0 to 2, and the log line
        // is matched by host.
        registered(serials[i], false);
        const QString refused = QStringLiteral("Error (vkdvipl) connect 127.0.0.%1 err").arg(10 + i);
        EXPECT_TRUE(waitUntil([&] { return log.has(refused); }, 20000)) << "the station's password is refused";
        EXPECT_NE(IPCHelper::getDeviceConnectStatus(IPCHelper::getDevice(serials[i])), KCS_CONNECTED);
    }
    const IPCHelper::Device proto1 = streamProtocol1Camera("MAN-LOGIN-RTSP");
    makeWindow();
    // Turns the option on in memory while the file still says 0; the last part of the test relies
    // on that difference.
    child<QAbstractButton>("cbAutoPreview")->setChecked(true);
    ASSERT_TRUE(AppConfig::EnableAutoPreview);

    // Cancel: nothing is sent, nothing changes.
    bool shown = false;
    // Commands sent while the window started are dropped, so the empty list below speaks for the
    // cancelled dialog alone.
    commands->clear();
    answerLogin(kCameraPassword, false, &shown);
    click("btnDevLogin");
    EXPECT_TRUE(shown);
    EXPECT_TRUE(commands->sent().isEmpty());
    EXPECT_EQ(AppConfig::DevPassword, QString::fromLatin1(wintest::kDevPassword));

    // The connect in streamProtocol1Camera has left calls behind; without this they would mix with
    // those caused by the login.
    dorc_control::clearCalls();
    answerLogin(kCameraPassword, true, &shown);
    click("btnDevLogin");
    EXPECT_TRUE(shown);
    QStringList reset;
    for (const SetupLog::Sent &s : commands->sent(CMD_RESET_CONN_PARAM)) {
        reset << s.var1.toString();
        EXPECT_EQ(s.var2.toString(), QString::fromLatin1(wintest::kDevUser));
        EXPECT_EQ(s.var3.toString(), QString::fromLatin1(kCameraPassword));
    }
    // The order of the resets does not matter, so the serials are sorted. Comparing whole lists
    // also rules out a duplicate and a reset for MAN-LOGIN-RTSP.
    reset.sort();
    EXPECT_EQ(reset, QStringList({"MAN-LOGIN-1", "MAN-LOGIN-2", "MAN-LOGIN-3"}));
    for (const char *s : serials)
        EXPECT_TRUE(registered(s, true)) << s;

    // The stream-protocol-1 camera keeps the pair of its own, also at its next connect.
    EXPECT_TRUE(dorc_control::calls("DORC_ResetConnectParam").empty());
    EXPECT_EQ(proto1->getUserName(), QString::fromLatin1(kProto1User));
    EXPECT_EQ(proto1->getPassword(), QString::fromLatin1(kProto1Password));
    // A fresh connect shows which user name is really handed over. Clearing the calls after
    // disconnect() leaves exactly one DORC_Connect to look at.
    proto1->disconnect();
    dorc_control::clearCalls();
    ASSERT_EQ(proto1->connect(3, 20), KRET_OK);
    dorc_control::waitIdle();
    const auto connects = dorc_control::calls("DORC_Connect");
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].texts.at(1), kProto1User);

    // What the program writes at exit holds neither password, and the
    // automatic preview stays as the file had it.
    ASSERT_TRUE(AppConfig::writeConfig(config + "/setup.ini"));
    ASSERT_TRUE(AppConfig::writeTestConfig(config + "/testSetup.ini"));
    ASSERT_TRUE(AppConfig::writePrinterConfig(config + "/printer.ini"));
    // Comparing with an empty list, not just testing for emptiness, prints the file and the secret
    // when this fails.
    EXPECT_EQ(iniFilesHolding(wintest::workFolder(),
                              {kCameraPassword, wintest::kDevPassword, kProto1Password}),
              QStringList());
    // AppConfig::EnableAutoPreview was true since the box was ticked, yet the value written is the
    // 0 read at the start.
    EXPECT_EQ(QSettings(config + "/setup.ini", QSettings::IniFormat).value("AutoExec/EnableAutoPreview").toInt(), 0);
    EXPECT_FALSE(log.all().contains(kCameraPassword));
}

} // namespace
