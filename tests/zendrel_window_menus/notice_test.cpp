// The update notice over the real update service and vsftpd: which versions
// are offered, the periodic check it stops and the settings dialog restarts,
// one notice at a time, and a whole update through the download dialog.
#include "window_fixture.h"

#include "AppInit.h"
#include "FrmSysSettings.h"
#include "MemoryAppender.h"
#include "QUIHelper.h"
#include "ToolOTA.h"
#include "UpdateService.h"
#include "box_answers.h"
#include "update_peer.h"

#include <QCheckBox>
#include <QCursor>
#include <QFile>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTest>

namespace {

// The path as vsftpd writes it in its log, with the leading slash that the upload path in
// announce() does not have.
const QString kVersionIni = QStringLiteral("/tools/version.ini");

// Runs `action` once, inside whatever event loop runs, when `ready` holds.
class When : public QObject
{
public:
    // Polls every 10 ms. The done flag is set and the timer stopped before the action runs,
    // because the action may open a dialog whose event loop would otherwise fire the timer again.
    When(std::function<bool()> ready, std::function<void()> action)
        : m_ready(std::move(ready)), m_action(std::move(action))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (!m_done && m_ready()) {
                m_done = true;
                m_timer.stop();
                m_action();
            }
        });
        m_timer.start(10);
    }
    // True as soon as the action has started, not only when it has finished.
    bool done() const { return m_done; }

private:
    std::function<bool()> m_ready;
    std::function<void()> m_action;
    QTimer m_timer;
    bool m_done = false;
};

// Finds a visible top-level window by object name and returns nullptr if there is none, so callers
// can poll with it until a dialog opens.
QWidget *topLevel(const char *objectName)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QLatin1String(objectName))
            return w;
    return nullptr;
}

// Runs the window against a real ToolOTA, with UpdatePeer as the server and BoxAnswers for the
// dialogs. Notices come either from the service itself or from notify(), and the log tells which
// ones arrived even when no box was shown.
class UpdateNotice : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Real boxes, answered by the test.
        QUIHelper::setMessageBoxTestMode(false, 0);
        // Only the message text is kept, so detected() can look for the notice's line without time
        // or level around it.
        log.setFormat(QStringLiteral("%{message}\n"));
        cuteLogger->registerCategoryAppender(QStringLiteral("main"), &log);
        // Downloads left by an earlier test are removed before the service is created.
        QDir(QCoreApplication::applicationDirPath() + "/download").removeRecursively();
        tool = std::make_unique<ToolOTA>();
        // Installed before any test builds its window.
        setUpdateService(tool.get());
    }
    void TearDown() override
    {
        // The order matters: the window goes while the service still exists, then the service, and
        // the appender leaves the logger before the fixture that owns it is destroyed.
        destroyWindow();
        tool.reset();
        cuteLogger->removeAppender(&log);
        WindowTest::TearDown();
    }

    // A failed assertion returns only from this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void startServer(int maxRate = 0)
    {
        const QString problem = peer.start(maxRate);
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    }
    // Emits the service's signal directly, with no query to the server. The window handles it
    // before the call returns, so a question keeps notify() waiting until it is answered.
    void notify(const QString &version, bool active) { emit tool->sig_lastestVersionNotify(version, active); }
    int detected(const QString &version, bool active) const
    {
        return log.lines().filter(QStringLiteral("[%1] detected by active %2").arg(version).arg(active ? 1 : 0)).size();
    }
    // Each check fetches version.ini, so this count stands for the number of checks made.
    int versionDownloads() const { return peer.transfers(kVersionIni); }
    // Waits until the service's thread has run everything queued to it.
    void settle()
    {
        // Blocks until the service's thread has worked through its queue. This works only because
        // the service lives in another thread; in the same one it would deadlock. The
        // processEvents() call then delivers what that thread queued back.
        ASSERT_TRUE(QMetaObject::invokeMethod(tool.get(), [] {}, Qt::BlockingQueuedConnection));
        QCoreApplication::processEvents();
    }
    // Builds a settings dialog of its own, sets the switch and clicks OK, which is how a user
    // starts or stops the periodic check.
    void pressSettingsOk(bool switchOn)
    {
        FrmSysSettings settings;
        settings.findChild<QCheckBox *>("cbAutoCheckUpgrade")->setChecked(switchOn);
        settings.findChild<QPushButton *>("btnOK")->click();
        QCoreApplication::processEvents();
    }

    UpdatePeer peer;
    std::unique_ptr<ToolOTA> tool;
    BoxAnswers boxes;
    MemoryAppender log;
};

// One notice: the version from the server, empty for a failed query, against the running one. The
// active flag tells a check the user asked for from a periodic one.
struct NoticeRow
{
    const char *name;
    const char *server;
    const char *running;
    bool active;
    const char *shown; // "question", a tip text or "" for nothing
};

const NoticeRow kNoticeRows[] = {
    {"NumbersNotText", "V1.10.0.0", "V1.9.0.0", false, "question"},
    {"OlderWhenAsked", "V1.2.9.9", "V1.3.0.0", true, "This is the lastest version."},
    {"OlderPeriodic", "V1.2.9.9", "V1.3.0.0", false, ""},
    {"LowerCaseV", "v2.0.0.0", "V1.9.9.9", false, "question"},
    {"ThreeNumbers", "V1.2.3", "V1.2.2.9", true, "question"},
    {"EqualPeriodic", "V2.0.0.60", "V2.0.0.60", false, ""},
    {"EqualWhenAsked", "V2.0.0.60", "V2.0.0.60", true, "This is the lastest version."},
    {"QueryFailedWhenAsked", "", "V2.0.0.60", true, "Check for updates fail!"},
    {"QueryFailedPeriodic", "", "V2.0.0.60", false, ""},
    {"NotAVersion", "x1.0", "V0.0.0.1", true, "This is the lastest version."},
    {"NoRunningVersion", "V9.0.0.0", "", true, ""},
};

TEST_F(UpdateNotice, Table)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    ASSERT_TRUE(tool->open(UpdatePeer::kApp, UpdatePeer::kArch, false, 60000, 60000));
    makeWindow();
    for (const NoticeRow &row : kNoticeRows) {
        SCOPED_TRACE(row.name);
        // The window is built once for all rows, so it has to read the running version at each
        // notice.
        AppConfig::AppVersion = QLatin1String(row.running);
        AppConfig::AutoCheckStopped = false;
        boxes.seen.clear();
        // A question must have its answer ready before the notice, since notify() returns only
        // after the box has closed. Tips need no answer.
        const bool question = QLatin1String(row.shown) == QLatin1String("question");
        if (question)
            boxes.answer(false);
        notify(QLatin1String(row.server), row.active);
        EXPECT_EQ(detected(QLatin1String(row.server), row.active), 1);
        log.clear();
        if (question) {
            ASSERT_EQ(boxes.seen.size(), 1);
            EXPECT_EQ(boxes.seen[0].kind, "msgbox");
            EXPECT_EQ(boxes.seen[0].title, "Zendrel");
            EXPECT_EQ(boxes.seen[0].text, "A new version has been detected. Do you want to upgrade ?");
        } else if (*row.shown) {
            // A tip does not hold up notify(), so it may appear a little later and has to be
            // waited for.
            ASSERT_TRUE(boxes.waitSeen(1));
            EXPECT_EQ(boxes.seen[0].kind, "tip");
            EXPECT_TRUE(boxes.seen[0].title.startsWith("Check for Updates")) << boxes.seen[0].title.toStdString();
            EXPECT_EQ(boxes.seen[0].text, row.shown);
        } else {
            // Nothing may show up within 100 ms.
            EXPECT_FALSE(boxes.waitSeen(1, 100)) << boxes.seen.value(0).text.toStdString();
        }
        // The flag was reset before the notice, so it shows what this row did. It is set even
        // though the question was answered with No.
        EXPECT_EQ(AppConfig::AutoCheckStopped, question) << "the periodic check stops only for a newer version";
    }
}

// The log keeps a bounded, printable form of what the server sent.
TEST_F(UpdateNotice, VersionTextIsLoggedBounded)
{
    ASSERT_TRUE(tool->open(UpdatePeer::kApp, UpdatePeer::kArch, false, 60000, 60000));
    makeWindow();
    // Only what the notice logs: the window's label layout has its own lines.
    log.clear();
    // The text is over 5000 characters long and has a line break followed by wording like the
    // notice's own log line. Written as it came, it would break the length or the single-line
    // check below.
    notify(QString(5000, 'V') + "\n[1.0] detected by active 1", false);
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_LT(lines[0].size(), 100);
    EXPECT_FALSE(lines[0].trimmed().contains('\n'));
}

TEST_F(UpdateNotice, NewerFoundPeriodicallyStopsTheChecksUntilSettingsSwitchThemOn)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    ASSERT_TRUE(peer.announce("V9.0.0.0"));
    AppConfig::AutoCheckUpgrade = 1;
    makeWindow();
    // Answer first, then open: the first check may find the version at any moment after the
    // service starts.
    boxes.answer(false);
    // A period well above the time the window takes to stop the checks.
    ASSERT_TRUE(tool->open(UpdatePeer::kApp, UpdatePeer::kArch, true, 200, 1000));
    ASSERT_TRUE(boxes.waitSeen(1, 15000));
    ASSERT_TRUE(waitUntil([&] { return !boxes.open(); }));
    // A check that was already under way is finished before the downloads are counted, so it
    // cannot pass for a new one below.
    ASSERT_NO_FATAL_FAILURE(settle());
    const int downloads = versionDownloads();
    EXPECT_GE(downloads, 1);
    EXPECT_TRUE(AppConfig::AutoCheckStopped);
    // qWaitFor() gives false when the time runs out, which is the wanted result here: 2500 ms
    // cover two periods of 1000 ms without another download.
    EXPECT_FALSE(QTest::qWaitFor([&] { return versionDownloads() > downloads; }, 2500))
        << "no further check after the answer No";

    // OK with the switch on starts them again; they find the version again.
    boxes.answer(false);
    pressSettingsOk(true);
    EXPECT_FALSE(AppConfig::AutoCheckStopped);
    // The list of seen boxes is not cleared in this test, so 2 means one more question than
    // before.
    ASSERT_TRUE(boxes.waitSeen(2, 15000));
    ASSERT_TRUE(waitUntil([&] { return !boxes.open(); }));
    EXPECT_TRUE(AppConfig::AutoCheckStopped);
    ASSERT_NO_FATAL_FAILURE(settle());
    const int again = versionDownloads();
    EXPECT_GT(again, downloads);
    EXPECT_FALSE(QTest::qWaitFor([&] { return versionDownloads() > again; }, 2500));

    // Off, then on.
    pressSettingsOk(false);
    // Lets the service's thread take in the switch-off before the next OK turns the checks on
    // again.
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(AppConfig::AutoCheckUpgrade, 0);
    boxes.answer(false);
    pressSettingsOk(true);
    ASSERT_TRUE(boxes.waitSeen(3, 15000));
    ASSERT_TRUE(waitUntil([&] { return !boxes.open(); }));
    EXPECT_GT(versionDownloads(), again);
}

TEST_F(UpdateNotice, EqualVersionLetsThePeriodicCheckGoOn)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    // The server offers the running version itself, so each check finds an equal one.
    ASSERT_TRUE(peer.announce(AppConfig::AppVersion));
    makeWindow();
    ASSERT_TRUE(tool->open(UpdatePeer::kApp, UpdatePeer::kArch, true, 100, 200));
    // Three detections show that the check repeats; a single one would also come from a check that
    // had stopped.
    EXPECT_TRUE(waitUntil([&] { return detected(AppConfig::AppVersion, false) >= 3; }, 15000));
    EXPECT_TRUE(boxes.seen.isEmpty());
    EXPECT_FALSE(AppConfig::AutoCheckStopped);
}

TEST_F(UpdateNotice, ASecondNoticeWhileTheQuestionIsOpenIsLoggedAndDropped)
{
    ASSERT_TRUE(tool->open(UpdatePeer::kApp, UpdatePeer::kArch, false, 60000, 60000));
    makeWindow();
    // The second notice has to come from inside the open box, because the outer notify() does not
    // return before the box closes. The answer is given here for the same reason.
    boxes.onOpen = [&](const BoxAnswers::Box &) {
        notify("V9.1.0.0", true);
        boxes.answer(false);
    };
    notify("V9.0.0.0", false);
    EXPECT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(detected("V9.1.0.0", true), 1);
    // Closed again: the next notice is shown.
    boxes.onOpen = nullptr;
    boxes.answer(false);
    notify("V9.1.0.0", true);
    EXPECT_EQ(boxes.seen.size(), 2);
}

// The notice shows the cursor that the idle rule hid, and no other.
TEST_F(UpdateNotice, PeriodicNoticeShowsOnlyTheIdleCursor)
{
    ASSERT_TRUE(tool->open(UpdatePeer::kApp, UpdatePeer::kArch, false, 60000, 60000));
    makeWindow();
    QDateTime clock = QDateTime::currentDateTime();
    AppInit::Instance()->setClock([&] { return clock; });
    // Override cursors form a stack. The wait cursor goes in first, and the idle rule puts its
    // blank one on top after ten seconds in full screen, which the test clock skips.
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    AppConfig::PreviewFullScreen = true;
    clock = clock.addSecs(10);
    AppInit::Instance()->checkCursor();
    ASSERT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);

    // Starts as the blank cursor, so the check below also fails if the question never opens.
    Qt::CursorShape duringQuestion = Qt::BlankCursor;
    boxes.onOpen = [&](const BoxAnswers::Box &) {
        duringQuestion = QGuiApplication::overrideCursor() ? QGuiApplication::overrideCursor()->shape()
                                                           : Qt::ArrowCursor;
        boxes.answer(false);
    };
    notify("V9.0.0.0", false);
    AppConfig::PreviewFullScreen = false;
    EXPECT_EQ(duringQuestion, Qt::WaitCursor);
    // The next mouse move has nothing of the idle rule's left to pop.
    qApp->installEventFilter(AppInit::Instance());
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &move);
    qApp->removeEventFilter(AppInit::Instance());
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // The cursor stack belongs to the whole application, so it is emptied for the tests that
    // follow.
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
    // The clock function refers to a local variable and must not outlive this test.
    AppInit::Instance()->setClock(nullptr);
}

TEST_F(UpdateNotice, YesDownloadsInstallsAndEndsTheProgram)
{
    // At 100000 bytes a second the 250000 byte installer takes about 2.5 seconds, which leaves
    // time for progress values between 0 and 100.
    ASSERT_NO_FATAL_FAILURE(startServer(100000));
    ASSERT_TRUE(peer.announce("V9.0.0.0"));
    ASSERT_TRUE(peer.putInstaller("V9.0.0.0", 250000));
    ASSERT_TRUE(tool->open(UpdatePeer::kApp, UpdatePeer::kArch, false, 60000, 60000));
    makeWindow();
    window->show();
    boxes.answer(true);
    QList<int> values;
    // The progress bar exists only once the download dialog is open, so the hook is made from
    // within the running event loop.
    When progress([] { return topLevel("FrmUpgradeClass") != nullptr; }, [&] {
        QObject::connect(topLevel("FrmUpgradeClass")->findChild<QProgressBar *>("progressBar"),
                         &QProgressBar::valueChanged, [&](int v) { values << v; });
    });
    // As the about dialog's link asks.
    ASSERT_TRUE(QMetaObject::invokeMethod(tool.get(), "queryLastestVersion", Qt::QueuedConnection));
    ASSERT_TRUE(waitUntil([&] { return detected("V9.0.0.0", true) == 1 && boxes.seen.size() == 1; }, 15000));
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }, 30000)) << "the program ends";
    // The installer script writes the marker when it runs, so the file proves that the download
    // was started as a program and not merely saved.
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(peer.marker()); }));
    EXPECT_EQ(boxes.seen[0].text, "A new version has been detected. Do you want to upgrade ?");
    EXPECT_EQ(boxes.seen.size(), 1);
    ASSERT_FALSE(values.isEmpty());
    EXPECT_EQ(values.last(), 100);
    // At least two values in between show real progress, not a jump from 0 to 100.
    EXPECT_GE(std::count_if(values.begin(), values.end(), [](int v) { return v > 0 && v < 100; }), 2);
}

TEST_F(UpdateNotice, ASecondNoticeWhileDownloadingIsLoggedAndDropped)
{
    ASSERT_NO_FATAL_FAILURE(startServer(50000));
    ASSERT_TRUE(peer.announce("V9.0.0.0"));
    // 3 << 20 is 3145728 bytes, about 63 seconds at this rate, so the abort comes well before the
    // end.
    ASSERT_TRUE(peer.putInstaller("V9.0.0.0", 3 << 20));
    ASSERT_TRUE(tool->open(UpdatePeer::kApp, UpdatePeer::kArch, false, 60000, 60000));
    makeWindow();
    boxes.answer(true);
    // Set up before notify(), which stays inside the question and the download dialog until the
    // abort. It waits for a value above 0 so that a transfer is really running.
    When downloading(
        [] {
            QWidget *d = topLevel("FrmUpgradeClass");
            return d && d->findChild<QProgressBar *>("progressBar")->value() > 0;
        },
        [&] {
            notify("V9.2.0.0", true);
            // Abort with the close button.
            boxes.answer(true);
            topLevel("FrmUpgradeClass")->findChild<QPushButton *>("btnMenuClose")->click();
        });
    notify("V9.0.0.0", false);
    EXPECT_TRUE(downloading.done());
    EXPECT_EQ(detected("V9.2.0.0", true), 1);
    ASSERT_EQ(boxes.seen.size(), 2);
    EXPECT_EQ(boxes.seen[1].text, "Are you sure you want to abort the upgrade ?");
    // The server's log shows the cut transfer as failed, so the abort reached the connection and
    // did not just close the dialog.
    EXPECT_TRUE(waitUntil([&] { return peer.transfers("/tools/zendrel/Zendrel-x64-V9.0.0.0.run", "FAIL DOWNLOAD") == 1; }));
    EXPECT_FALSE(QFile::exists(peer.marker()));
}

} // namespace
