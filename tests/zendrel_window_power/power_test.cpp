// Power and session events reach the window from the login manager: a
// private system bus with a fake login manager stands in for the machine's.
#include "fake_logind.h"
#include "window_fixture.h"

#include "FrmPreview.h"
#include "LogindWatcher.h"
#include "Logger.h"
#include "MemoryAppender.h"

#include <QApplication>
#include <QDBusConnection>
#include <QWindow>
#include <QSignalSpy>

#include <stdlib.h>

namespace {

// Counts signals of the login manager as this process's system bus
// connection receives them; once it has one, the window has it too.
class BusProbe : public QObject
{
    Q_OBJECT
public:
    int count = 0;
public slots:
    void seen() { ++count; }
    void seenBool(bool) { ++count; }
};

class WindowPower : public WindowTest
{
protected:
    static void SetUpTestSuite()
    {
        bus = new PrivateSystemBus;
        // Before anything in this process opens the system bus.
        if (!bus->address().isEmpty())
            setenv("DBUS_SYSTEM_BUS_ADDRESS", bus->address().toLocal8Bit().constData(), 1);
    }
    static void TearDownTestSuite()
    {
        delete bus;
        bus = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(bus->problem().isEmpty()) << bus->problem().toStdString();
        bus->manager.askedPids.clear();
        bus->manager.knowsCaller = true;
        WindowTest::SetUp();
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        bus->withdrawLoginManager();
    }

    // Emits through `emitter` and waits until the probe saw it on the system bus.
    bool deliver(BusProbe &probe, const std::function<void()> &emitter)
    {
        const int before = probe.count;
        emitter();
        return waitUntil([&] { return probe.count > before; });
    }

    static PrivateSystemBus *bus;
};

PrivateSystemBus *WindowPower::bus = nullptr;

const QString kService = QStringLiteral("org.freedesktop.login1");

TEST_F(WindowPower, SleepResumeLockAndUnlock)
{
    ASSERT_TRUE(bus->publishLoginManager());
    BusProbe probe;
    QDBusConnection system = QDBusConnection::systemBus();
    ASSERT_TRUE(system.isConnected());
    system.connect(kService, QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
                   QStringLiteral("PrepareForSleep"), &probe, SLOT(seenBool(bool)));
    for (const char *name : {"Lock", "Unlock"})
        system.connect(kService, bus->manager.sessionPath, QStringLiteral("org.freedesktop.login1.Session"),
                       QLatin1String(name), &probe, SLOT(seen()));

    FrmZendrel *w = makeWindow();
    LogindWatcher *watcher = FrmZendrelProbe::logind(*w);
    ASSERT_NE(watcher, nullptr);
    w->showFullScreen();
    ASSERT_TRUE(waitUntil([&] { return watcher->sessionPath() == bus->manager.sessionPath; }));
    EXPECT_EQ(bus->manager.askedPids, QList<uint>{uint(QCoreApplication::applicationPid())});
    EXPECT_TRUE(w->isFullScreen());

    ASSERT_TRUE(deliver(probe, [] { emit bus->manager.PrepareForSleep(true); }));
    EXPECT_TRUE(w->isMinimized()) << "sleep";
    ASSERT_TRUE(deliver(probe, [] { emit bus->manager.PrepareForSleep(false); }));
    EXPECT_TRUE(w->isFullScreen() && !w->isMinimized()) << "resume";
    ASSERT_TRUE(deliver(probe, [] { emit bus->session.Lock(); }));
    EXPECT_TRUE(w->isMinimized()) << "lock";
    const Qt::WindowStates locked = w->windowState();
    ASSERT_TRUE(deliver(probe, [] { emit bus->session.Unlock(); }));
    EXPECT_EQ(w->windowState(), locked) << "unlock changes nothing";
}

// The preview in its own full screen is a window of its own. A window
// manager iconifies it with the main window, and an activation then would
// bring both back: from the suspend to the resume nothing activates it; after
// the resume it is shown again and has the keyboard.
TEST_F(WindowPower, TheFullScreenPreviewRaisesItselfNotUntilTheResume)
{
    ASSERT_TRUE(bus->publishLoginManager());
    BusProbe probe;
    QDBusConnection::systemBus().connect(kService, QStringLiteral("/org/freedesktop/login1"),
                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                         QStringLiteral("PrepareForSleep"), &probe, SLOT(seenBool(bool)));
    FrmZendrel *w = makeWindow();
    QSignalSpy ready(FrmZendrelProbe::logind(*w), &LogindWatcher::sig_ready);
    w->showFullScreen();
    ASSERT_TRUE(waitUntil([&] { return ready.count() == 1; }));
    FrmPreview *preview = FrmZendrelProbe::preview(*w);
    preview->showFullScreen();
    ASSERT_TRUE(waitUntil([&] { return preview->isWindow() && QApplication::activeWindow() == preview; }));
    // The operator's keys were on the main window when the machine went to sleep.
    w->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == w; }));

    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_TRUE(deliver(probe, [] { emit bus->manager.PrepareForSleep(true); }));
        EXPECT_TRUE(w->isMinimized());
        // The window manager's iconify, as it reaches the preview.
        preview->windowHandle()->setWindowStates(Qt::WindowMinimized | Qt::WindowFullScreen);
        ASSERT_TRUE(waitUntil([&] { return preview->isMinimized(); }));
        // What the state change queues runs here, if anything.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
        }
        EXPECT_NE(QApplication::activeWindow(), preview) << "the preview raised itself while minimised";

        ASSERT_TRUE(deliver(probe, [] { emit bus->manager.PrepareForSleep(false); }));
        ASSERT_TRUE(waitUntil([&] {
            return w->isFullScreen() && !preview->isMinimized() && preview->isFullScreen() &&
                   QApplication::activeWindow() == preview;
        })) << "after the resume the preview has the keyboard, not " << QApplication::activeWindow();
        w->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == w; }));
    }
}

// Without a session of ours the lock is not watched; sleep still is.
TEST_F(WindowPower, NoSessionOfOurOwnStillFollowsSleep)
{
    bus->manager.knowsCaller = false;
    ASSERT_TRUE(bus->publishLoginManager());
    BusProbe probe;
    QDBusConnection::systemBus().connect(kService, QStringLiteral("/org/freedesktop/login1"),
                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                         QStringLiteral("PrepareForSleep"), &probe, SLOT(seenBool(bool)));
    FrmZendrel *w = makeWindow();
    QSignalSpy ready(FrmZendrelProbe::logind(*w), &LogindWatcher::sig_ready);
    w->showFullScreen();
    ASSERT_TRUE(waitUntil([&] { return ready.count() == 1; }));
    EXPECT_EQ(ready.at(0).at(0).toBool(), true);
    EXPECT_TRUE(FrmZendrelProbe::logind(*w)->sessionPath().isEmpty());
    ASSERT_TRUE(deliver(probe, [] { emit bus->manager.PrepareForSleep(true); }));
    EXPECT_TRUE(w->isMinimized());
}

// No login manager on the bus, or no bus at all: one Info line and nothing else.
TEST_F(WindowPower, WithoutLoginManagerOrBusOneInfoLine)
{
    MemoryAppender log;
    cuteLogger->registerAppender(&log);
    struct Case { const char *what; QDBusConnection bus; };
    const Case cases[] = {
        {"no login manager on the system bus", QDBusConnection::connectToBus(bus->address(), "empty-bus")},
        {"no system bus", QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), "no-bus")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        LogindWatcher watcher(c.bus, nullptr);
        QSignalSpy ready(&watcher, &LogindWatcher::sig_ready);
        ASSERT_TRUE(waitUntil([&] { return ready.count() == 1; }));
        EXPECT_FALSE(ready.at(0).at(0).toBool());
        QStringList lines;
        for (const QString &l : log.lines())
            if (l.contains(QLatin1String("(logind)")))
                lines << l;
        ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines[0].startsWith(QLatin1String("Info"))) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(QLatin1String(c.what))) << lines[0].toStdString();
    }
    cuteLogger->removeAppender(&log);
    // The window still comes up and shows.
    FrmZendrel *w = makeWindow();
    w->show();
    EXPECT_TRUE(waitUntil([&] { return w->isVisible(); }));
}

} // namespace

#include "power_test.moc"
