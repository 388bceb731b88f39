// The update download dialog: progress, the installer request, a failed
// download and the operator's abort, against the update service and vsftpd.
#include "AppEvent.h"
#include "FrmUpgrade.h"
#include "ScriptedFtps.h"
#include "ToolFixture.h"
#include "UpdateService.h"
#include "box_answers.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace sulmotest;

namespace {

// The announcement and the installer's file name on the server both take this value, so they stay
// in step.
const QString kVersion = QStringLiteral("V2.1.0.0");

// Names what happens to a dialog in order: its progress values, its close.
struct DialogWatch : QObject
{
    // Both sources append to this one list, which lets a test check that the exit request came
    // before the close.
    QStringList events;
    QList<int> values;
    explicit DialogWatch(FrmUpgrade *dialog)
    {
        // Needs a dialog that already has its progress bar; values set before this point are not
        // recorded.
        dialog->installEventFilter(this);
        connect(dialog->findChild<QProgressBar *>("progressBar"), &QProgressBar::valueChanged, this,
                [this](int v) { values << v; });
        connect(AppEvent::Instance(), &AppEvent::sig_exitProgram, this, [this] { events << "exit"; });
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Close)
            events << "close";
        // False passes the event on, so the dialog still handles its close itself.
        return false;
    }
};

class UpgradeDialog : public ToolFixture
{
protected:
    void SetUp() override
    {
        ToolFixture::SetUp();
        // FrmUpgrade is built without a service argument, so the service must be set before a test
        // creates a dialog.
        setUpdateService(m_tool.get());
    }
    void TearDown() override
    {
        // Cleared before the base class tears down, so no pointer to m_tool stays registered past
        // that.
        setUpdateService(nullptr);
        ToolFixture::TearDown();
    }

    // A rate-limited server offering a signed installer of `size` bytes;
    // `changed` alters one byte after signing.
    void serve(int maxRate, int size, bool changed = false)
    {
        // The server, the announcement and the installer must be in place before the service is
        // opened on them.
        ASSERT_NO_FATAL_FAILURE(startUpdateServer(maxRate));
        ASSERT_NO_FATAL_FAILURE(announce(kVersion));
        ASSERT_NO_FATAL_FAILURE(placeInstaller(size, changed));
        ASSERT_TRUE(m_tool->open(kApp, kArch, false, 60000, 60000));
    }
    void placeInstaller(int size, bool changed = false)
    {
        // The size counts only the padding, which stands behind a '#' as one comment line: it adds
        // bulk to the script without adding a command.
        QByteArray installer = installerScript() + "#" + QByteArray(size, 'p') + "\n";
        ASSERT_NO_FATAL_FAILURE(putInstaller(kVersion, installer, &m_key));
        if (changed) {
            // The last byte is the newline, so this alters the last 'p' of the padding. The length
            // stays the same and the file is put again without signing, so the signature made
            // above no longer matches.
            installer[installer.size() - 2] = 'q';
            ASSERT_TRUE(m_server->put("tools/zendrel/" + installerName(kVersion), installer));
        }
    }

    QString vsftpdLog() const { return QString::fromUtf8(readFile(path("vsftpd/vsftpd.log"))); }
    bool transferLogged(const char *outcome) const
    {
        // The closing quote pins the end of the file name, so a longer name that merely begins the
        // same doesn't count.
        const QString name = installerName(kVersion) + '"';
        for (const QString &line : vsftpdLog().split('\n'))
            if (line.contains(QLatin1String(outcome)) && line.contains(name))
                return true;
        return false;
    }

    BoxAnswers boxes;
};

TEST_F(UpgradeDialog, FormAndTexts)
{
    FrmUpgrade d;
    EXPECT_EQ(d.size(), QSize(500, 150));
    EXPECT_EQ(d.windowTitle(), "Zendrel");
    EXPECT_TRUE(d.windowFlags() & Qt::FramelessWindowHint);
    // The dialog is never shown here, so isVisible() would be false for every child; isVisibleTo
    // tells whether the icon would show along with the dialog.
    EXPECT_FALSE(d.findChild<QLabel *>("QUILabIco")->isVisibleTo(&d));
    EXPECT_EQ(d.findChild<QLabel *>("QUILabTitle")->text(), "Download");
    EXPECT_EQ(d.findChild<QProgressBar *>("progressBar")->value(), 0);
    auto *close = d.findChild<QPushButton *>("btnMenuClose");
    EXPECT_EQ(close->property("class").toString(), "close");
    EXPECT_EQ(close->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(close->icon().isNull());
    for (const char *name : {"QUIWidgetTitle", "QUILabTitle"})
        EXPECT_EQ(d.findChild<QWidget *>(name)->property("form").toString(), "titleBar") << name;
    for (const char *name : {"QUIWidgetMain", "progressBar"})
        EXPECT_EQ(d.findChild<QWidget *>(name)->property("form").toString(), "context") << name;
}

// Reports reach the dialog as the service emits them; the service has
// downloaded nothing, so the installer request is refused and logged.
TEST_F(UpgradeDialog, ProgressTableAndOneInstallerRequest)
{
    ASSERT_NO_FATAL_FAILURE(startUpdateServer());
    ASSERT_TRUE(m_tool->open(kApp, kArch, false, 60000, 60000));
    FrmUpgrade d;
    auto *bar = d.findChild<QProgressBar *>("progressBar");
    DialogWatch watch(&d);
    struct Row { double total, now; int shown; };
    // Percentages are cut, not rounded: 999 of 1000 is 99.9 and shows 99, 1 of 3 shows 33. The bar
    // may also go back, from 99 to 33. The repeated last row checks that a second full report
    // makes no second installer request.
    const Row rows[] = {{1000, 500, 50}, {1000, 999, 99}, {3, 1, 33}, {1000, 1000, 100}, {1000, 1000, 100}};
    for (const Row &r : rows) {
        emit m_tool->sig_downloadProgress(r.total, r.now);
        // Read straight after the emit with no event loop in between, so the report must reach the
        // bar within the emit itself.
        EXPECT_EQ(bar->value(), r.shown) << r.total << " " << r.now;
    }
    EXPECT_EQ(m_log.lines().filter("program is empty").size(), 1) << "installer requested once";
    EXPECT_TRUE(watch.events.isEmpty()) << "no exit, no close";
    EXPECT_TRUE(boxes.seen.isEmpty()) << "no message";
}

// The server holds the installer after its first bytes until the dialog
// shows a value between 0 and 100: progress along the way, however fast or
// slow the machine.
TEST_F(UpgradeDialog, WholeDownloadStartsTheInstallerThenTheProgramEnds)
{
    // vsftpd's folder, served by the holding server instead.
    ASSERT_NO_FATAL_FAILURE(startUpdateServer());
    const QString root = path("vsftpd/root");
    ScriptedFtps held;
    QString error;
    ASSERT_TRUE(held.start(ScriptedFtps::Mode::Hold, m_pki->cert("server"), m_pki->key("server"), root, m_login,
                           &error))
        << qPrintable(error);
    // The announcement and the logins both name the holding server's port, so the download goes
    // there and not to vsftpd, though both use the same folder.
    ASSERT_NO_FATAL_FAILURE(announce(kVersion, held.port()));
    ASSERT_NO_FATAL_FAILURE(placeInstaller(250000));
    ASSERT_NO_FATAL_FAILURE(writeLogins(held.port(), {{"publicKey", QString::fromLatin1(m_key.publicKeyHex())}}));
    ASSERT_TRUE(m_tool->open(kApp, kArch, false, 60000, 60000));

    FrmUpgrade d;
    DialogWatch watch(&d);
    int between = -1;
    QObject::connect(d.findChild<QProgressBar *>("progressBar"), &QProgressBar::valueChanged, &d, [&](int v) {
        // Only the first value strictly between 0 and 100 counts; the guard on between keeps later
        // ones from writing the release file again.
        if (between < 0 && v > 0 && v < 100) {
            between = v;
            // The file lies beside the served folder, not in it; its appearance lets the held
            // server send the rest.
            EXPECT_TRUE(writeFile(root + ".go", "go"));
        }
    });
    // Answers the box of a download that the held server let stall, so that
    // a dialog showing no progress ends the test rather than hanging it.
    boxes.answer(true);
    EXPECT_EQ(d.exec(), 0);
    EXPECT_TRUE(boxes.seen.isEmpty()) << qPrintable(m_log.lines().join('\n'))
                                      << qPrintable(QString::fromUtf8(readFile(root + ".log")));
    EXPECT_GT(between, 0) << "progress shown along the way";
    // Polled, since the installer runs as a process of its own and may leave its marker only after
    // exec() has returned.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(marker()); }, 10000));
    EXPECT_EQ(watch.events, QStringList({"exit", "close"})) << "the exit request comes first";
    ASSERT_FALSE(watch.values.isEmpty());
    EXPECT_EQ(watch.values.last(), 100);
    EXPECT_EQ(m_log.lines().filter("(tolota) started").size(), 1);
}

TEST_F(UpgradeDialog, ChangedInstallerStaysAtAHundredUntilClosed)
{
    ASSERT_NO_FATAL_FAILURE(serve(0, 1000, true));
    FrmUpgrade d;
    auto *bar = d.findChild<QProgressBar *>("progressBar");
    DialogWatch watch(&d);
    d.show();
    // All bytes arrive, so the bar does reach 100; the altered byte matters only when the
    // installer is to be started.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() == 100; }, 15000));
    // The checks below are that nothing happened, so a late exit, close or message first gets time
    // to show up.
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(watch.events.isEmpty()) << "no exit";
    EXPECT_FALSE(QFile::exists(marker()));
    EXPECT_TRUE(boxes.seen.isEmpty()) << "no message";

    // The close button still asks first.
    boxes.answer(true);
    // The click returns only once the box is answered, so the dialog's state can be checked at
    // once.
    d.findChild<QPushButton *>("btnMenuClose")->click();
    EXPECT_FALSE(d.isVisible());
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].text, "Are you sure you want to abort the upgrade ?");
    EXPECT_EQ(boxes.seen[0].title, "Confirm");
    EXPECT_FALSE(QFile::exists(marker()));
}

TEST_F(UpgradeDialog, ServerDownReportsAndCloses)
{
    // A port held without a listener: nothing answers there.
    const ClosedPort closed;
    ASSERT_NE(closed.port(), 0);
    ASSERT_NO_FATAL_FAILURE(writeLogins(closed.port(), {{"publicKey", QString::fromLatin1(m_key.publicKeyHex())}}));
    ASSERT_TRUE(m_tool->open(kApp, kArch, false, 60000, 60000));
    FrmUpgrade d;
    DialogWatch watch(&d);
    // Queued before exec(), which blocks: the failure box opens inside it and needs its answer
    // ready.
    boxes.answer(true);
    EXPECT_EQ(d.exec(), 0);
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].title, "Alert");
    EXPECT_EQ(boxes.seen[0].text, "Download failed!");
    // No "exit" here: a failed download closes the dialog but leaves the program running.
    EXPECT_EQ(watch.events, QStringList({"close"}));
}

TEST_F(UpgradeDialog, CloseButtonNoKeepsDownloadingYesStopsIt)
{
    // 3 MiB at 50000 bytes a second take about 63 s, so the download outlasts both 20 s waits
    // below and is still under way when it is aborted. One percent takes about 0.6 s.
    ASSERT_NO_FATAL_FAILURE(serve(50000, 3 << 20));
    auto d = std::make_unique<FrmUpgrade>();
    auto *bar = d->findChild<QProgressBar *>("progressBar");
    auto *close = d->findChild<QPushButton *>("btnMenuClose");
    DialogWatch watch(d.get());
    int valueAtNo = -1;
    // exec() blocks, so the operator's part is queued beforehand and runs inside the dialog's
    // event loop.
    QTimer::singleShot(0, [&] {
        // The first progress, then No: the download goes on.
        if (!QTest::qWaitFor([&] { return bar->value() > 0; }, 20000)) {
            ADD_FAILURE() << "no progress";
            // Ends exec(), so that a download without progress fails the test instead of hanging
            // it.
            return d->done(0);
        }
        boxes.answer(false);
        close->click();
        // Taken after the box was answered, so a higher value later can only come from a download
        // that went on.
        valueAtNo = bar->value();
        EXPECT_TRUE(d->isVisible());
        EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() > valueAtNo; }, 20000)) << "still downloading";
        boxes.answer(true);
        close->click();
    });
    EXPECT_EQ(d->exec(), 0);
    // Destroyed right after exec(), as its opener does.
    d.reset();
    EXPECT_GE(valueAtNo, 1);
    EXPECT_EQ(boxes.texts(), QStringList({"Are you sure you want to abort the upgrade ?", "Are you sure you want to abort the upgrade ?"}));
    // The server logs the broken transfer in its own time, after the connection is dropped, hence
    // the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return transferLogged("FAIL DOWNLOAD"); }, 10000)) << qPrintable(vsftpdLog());
    EXPECT_FALSE(transferLogged("OK DOWNLOAD"));
    // Waiting for the reported stop gives the count of boxes below its meaning: a failure message
    // raised by the abort would have appeared by then as a third box.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_record->aborts == 1; }, 10000));
    EXPECT_EQ(boxes.seen.size(), 2) << "the dialog is gone before the service reports the stop";
    EXPECT_FALSE(QFile::exists(marker()));
}

} // namespace
