// The station on an operator's desktop, under a window manager the test
// starts (openbox) and under none. What the screen itself shows (a grab of
// the X server's screen, not of a widget) is held against the recording:
// the live picture sits in the video area, whole and unstretched between
// black bars, and stays there through minimise and restore, leaving and
// re-entering full screen, the resume from a suspend, and the preview's own
// full screen, which keeps the keyboard through a minimise and hands it back
// to the window on Esc. Keys pressed (as X input, where the keyboard focus
// is) while a menu, a list or the settings dialog has the keyboard go to it
// and send the camera nothing.
#include "station_fixture.h"

#include "key_presses.h"
#include "screen_grab.h"

#include "IPCCommands.h"
#include "LogindWatcher.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QWindow>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <iostream>
#include <set>
#include <sstream>

namespace {

using namespace stationtest;

// The camera protocol's requests of the primary tests that need no answer
// from a sensor: loudspeaker, white light, infrared light, MIC, IR-cut night
// and day, switch sensor.
constexpr unsigned kFactoryTestRequests[] = {0x10221001, 0x10221003, 0x10221002, 0x10241000,
                                             0x10241005, 0x10241004, 0x1024100C};
// The requests of the manual keys: set the clock, format the SD card, soft
// and hard (factory) reset.
constexpr unsigned kManualRequests[] = {0x10121004, 0x10161001, 0x10181001, 0x10181002};

// Every hot key's letter, primary and manual.
const char kHotKeys[] = "qazwsxedcuiop";

// What the keys can send a camera: the primary tests' commands (their hot
// keys, and Up, Down and Space) and the manual keys' (U, I, O). The station
// sends others of its own, as when it takes the next camera after one was
// lost; those are no key's.
const SetupCommand kKeyCommands[] = {CMD_TEST_LOUDSPEAKER, CMD_TEST_MIC,          CMD_TEST_WHITELIGHT,
                                     CMD_TEST_INFRARED_LIGHT, CMD_TEST_IRCUT_NIGHT, CMD_TEST_IRCUT_DAY,
                                     CMD_TEST_WIFI_SIGNAL,    CMD_TEST_4G_SIGNAL,   CMD_TEST_SWITCH_SENSOR,
                                     CMD_SYNC_TIME,           CMD_FORMAT_TFCARD,    CMD_FULL_RECOVERY};

// The window that has the X server's keyboard focus.
WId keyboardFocus()
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")});
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return 0;
    return p.readAllStandardOutput().trimmed().toULongLong();
}

// One key typed on the X server's keyboard (xdotool's name for it): it goes
// where the focus is.
bool typeKey(const char *key)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QLatin1String(key)});
    if (!p.waitForStarted(10000)) {
        ADD_FAILURE() << "xdotool (Debian package xdotool) must be installed";
        return false;
    }
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

// Openbox on the test's X server, ready once it has run its start-up command.
class WindowManager
{
public:
    ~WindowManager()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    bool start(std::string &err)
    {
        const QString ready = QString::fromStdString(workFolder()) + QStringLiteral("/openbox-ready");
        QFile::remove(ready);
        process.start(QStringLiteral("openbox"), {"--sm-disable", "--startup", "touch " + ready});
        if (!process.waitForStarted(10000)) {
            err = "openbox (Debian package openbox) must be installed";
            return false;
        }
        QElapsedTimer t;
        t.start();
        while (!QFile::exists(ready) && process.state() == QProcess::Running && t.elapsed() < 30000)
            process.waitForFinished(20);
        if (!QFile::exists(ready)) {
            err = "openbox did not start: " + process.readAllStandardError().toStdString();
            return false;
        }
        return true;
    }

private:
    QProcess process;
};

class DesktopTest : public StationTest, public ::testing::WithParamInterface<bool>
{
protected:
    void beforeWindow() override
    {
        if (!GetParam())
            return;
        std::string err;
        ASSERT_TRUE(wm.start(err)) << err;
    }

    QString name(const char *what) const
    {
        return QStringLiteral("station_desktop_%1_%2.png").arg(GetParam() ? "openbox" : "bare", what);
    }

    QRect videoArea()
    {
        QWidget *area = child<QWidget>("verticalWidget");
        return QRect(area->mapToGlobal(QPoint(0, 0)), area->size());
    }

    // The requests of the keys that every farm camera has taken: after a lost
    // session the station tests the next one.
    static int keyRequests()
    {
        int n = 0;
        for (size_t i = 0; i < cameraFarm().size(); ++i) {
            for (unsigned cmd : kFactoryTestRequests)
                n += recordedCommands(i, cmd);
            for (unsigned cmd : kManualRequests)
                n += recordedCommands(i, cmd);
        }
        return n;
    }

    // A session whose first camera is the current one with its pictures shown.
    void startSession()
    {
        setAutoPreview(true);
        ASSERT_TRUE(allConnected()) << "every camera logs in";
        ASSERT_TRUE(click("btnExecute"));
        ASSERT_TRUE(
            waitUntil([&] { return current() == QString::fromStdString(cameraFarm().camera(0).serial); }, 30000));
        ASSERT_TRUE(picturesShown(10));
    }

    // The screen shows the recording whole at place (the picture fitted into
    // area), black bars beside it, the chart's circle round, and the picture
    // moves on. The grab is kept under what's name. A loaded machine can
    // starve the farm's one-second heartbeats: the station then gives its
    // camera up and reconnects, and the picture stops until it plays again.
    // Such a step is judged once more when the station plays again; a second
    // loss fails it, named as the lost sessions it is.
    void expectPictureOnScreen(const char *what, const std::function<QRect()> &where)
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            markSessions();
            std::string failure;
            pictureOnScreen(what, where, failure);
            if (failure.empty() || HasFatalFailure())
                return;
            const std::string lost = sessionsLost();
            if (lost.empty()) {
                ADD_FAILURE() << failure;
                return;
            }
            if (attempt == 1 || !playingAgain()) {
                ADD_FAILURE() << what << ": the camera farm lost its sessions (" << lost
                              << "), so the picture could not be judged; after the loss: " << failure;
                return;
            }
            std::cout << what << ": judged again, the camera farm lost its sessions (" << lost << ")" << std::endl;
        }
    }

    // One judgement of expectPictureOnScreen; failure is set when the screen
    // never showed the recording at place or the picture did not move.
    void pictureOnScreen(const char *what, const std::function<QRect()> &where, std::string &failure)
    {
        QImage grab;
        QRect area, place;
        double best = 0;
        const bool shown = waitUntil(
            [&] {
                pollSessions();
                area = where();
                place = fittedRect(area);
                grab = grabScreen();
                best = grab.isNull() ? 255 : closestFrame(pictureAt(grab, place), frames);
                return best <= kSameFrame;
            },
            30000);
        grab.save(shotPath(name(what)));
        if (!shown) {
            std::ostringstream out;
            out << what << ": the screen at " << place.x() << "," << place.y() << " " << place.width() << "x"
                << place.height() << " is " << best << " grey levels from every recorded frame";
            failure = out.str();
            return;
        }
        std::cout << what << ": " << best << " grey levels from the closest recorded frame" << std::endl;

        // Black bars left and right of the whole picture, none over it.
        ASSERT_GT(area.width(), place.width() + 8) << what << ": the area is wider than 4:3";
        const QRect left(area.left(), area.top(), place.left() - area.left() - 2, area.height());
        const QRect right(place.right() + 3, area.top(), area.right() - place.right() - 2, area.height());
        EXPECT_LT(meanGrey(grab, left), 8.0) << what;
        EXPECT_LT(meanGrey(grab, right), 8.0) << what;
        const double ratio = circleWidthOverHeight(grab, area);
        std::cout << what << ": the chart's circle is " << ratio << " times as wide as high (recording "
                  << recordedRatio << ")" << std::endl;
        EXPECT_NEAR(ratio, 1.0, 0.03) << what;
        EXPECT_NEAR(ratio / recordedRatio, 1.0, 0.03) << what;

        // The picture moves on and still shows the recording.
        const QByteArray first = pictureAt(grab, place);
        QElapsedTimer t;
        t.start();
        double moved = 0, later = 0;
        if (!waitUntil(
                [&] {
                    pollSessions();
                    const QImage next = grabScreen();
                    const QByteArray p = pictureAt(next, place);
                    moved = meanDifference(p, first);
                    later = closestFrame(p, frames);
                    return moved > 2.0 && later <= kSameFrame;
                },
                30000)) {
            std::ostringstream out;
            out << what << ": the picture did not move on: moved by " << moved << ", " << later
                << " from the recording";
            failure = out.str();
            return;
        }
        std::cout << what << ": a picture " << t.elapsed() << " ms later differs by " << moved << std::endl;
    }

    // From here on, sessionsLost() tells the sessions the station loses.
    void markSessions()
    {
        lostCameras.clear();
        givenUpAtMark = givenUpLines();
    }

    // Farm cameras the station does not hold connected right now.
    void pollSessions()
    {
        for (size_t i = 0; i < cameraFarm().size(); ++i) {
            const IPCHelper::Device d = IPCHelper::getDevice(QString::fromStdString(cameraFarm().camera(i).serial));
            if (!d || IPCHelper::getDeviceConnectStatus(d) != KCS_CONNECTED)
                lostCameras.insert(int(i));
        }
    }

    // The cameras the station gave up in their test logs, every camera's.
    QStringList givenUpLines()
    {
        QStringList lines;
        for (size_t i = 0; i < cameraFarm().size(); ++i)
            for (const QString &line : logOf(QString::fromStdString(cameraFarm().camera(i).serial)))
                if (line.endsWith(QLatin1String(", Ready To Test Next Device")))
                    lines << line;
        return lines;
    }

    // What the station lost since markSessions(), in words; empty: nothing.
    std::string sessionsLost()
    {
        pollSessions();
        const QStringList givenUp = givenUpLines().mid(givenUpAtMark.size());
        if (lostCameras.empty() && givenUp.isEmpty())
            return std::string();
        std::ostringstream out;
        out << lostCameras.size() << " of " << cameraFarm().size() << " cameras seen not connected";
        if (!givenUp.isEmpty())
            out << ", the camera under test given up " << givenUp.size() << " time(s): \""
                << givenUp.join(QStringLiteral("\", \"")).toStdString() << "\"";
        return out.str();
    }

    // The station plays a connected camera again after lost sessions.
    bool playingAgain()
    {
        return waitUntil(
            [&] {
                const QSharedPointer<KNetDevice> d = FrmZendrelProbe::currentDevice(*window);
                const auto ws = preview()->findChildren<LiveVideoWidget *>();
                return d && IPCHelper::getDeviceConnectStatus(d) == KCS_CONNECTED && preview()->isPlaying() &&
                       !ws.isEmpty() && ws.first()->pictureCount() >= 3;
            },
            120000);
    }

    // Minimised by the window manager, not only asked to be: a restore asked
    // for before the manager has acted would be undone by it.
    void minimise()
    {
        window->showMinimized();
        ASSERT_TRUE(waitUntil([&] { return window->isMinimized() && !window->windowHandle()->isExposed(); }, 30000));
    }

    // Waits until the window manager (or its absence) has applied a state.
    bool windowIn(Qt::WindowState state)
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        return waitUntil(
            [&] {
                // With or without a window manager, full screen is the whole
                // screen; a window manager frames the normal window.
                if (state == Qt::WindowFullScreen)
                    return window->isFullScreen() && window->isVisible() && window->geometry() == screen;
                return !window->isFullScreen() && !window->isMinimized() && window->isVisible() &&
                       window->geometry() != screen &&
                       (!GetParam() || window->frameGeometry() != window->geometry());
            },
            30000) ||
               (ADD_FAILURE() << "window state " << int(window->windowState()) << ", visible "
                              << window->isVisible() << ", at " << window->geometry().x() << ","
                              << window->geometry().y() << " " << window->width() << "x" << window->height(),
                false);
    }

    std::vector<QByteArray> frames = recordingFrames();
    double recordedRatio = circleWidthOverHeight(recordingFrame(), QRect(0, 0, kRecWidth, kRecHeight));
    WindowManager wm;
    std::set<int> lostCameras;
    QStringList givenUpAtMark;
};

TEST_P(DesktopTest, ThePreviewShowsInTheVideoAreaThroughEveryChangeOfTheWindow)
{
    ASSERT_EQ(frames.size(), 100u);
    ASSERT_NEAR(recordedRatio, 1.0, 0.01) << "the recording's chart has a round circle";
    startSession();
    const auto area = [this] { return videoArea(); };
    expectPictureOnScreen("full_screen", area);

    // Only a window manager iconifies a window and gives it back.
    if (GetParam()) {
        minimise();
        window->showFullScreen();
        ASSERT_TRUE(windowIn(Qt::WindowFullScreen));
        expectPictureOnScreen("restored", area);

        // A suspend minimises; the resume shows the window full screen again.
        minimise();
        emit FrmZendrelProbe::logind(*window)->sig_resumed();
        ASSERT_TRUE(windowIn(Qt::WindowFullScreen));
        expectPictureOnScreen("resumed", area);
    }

    window->showNormal();
    ASSERT_TRUE(windowIn(Qt::WindowNoState));
    if (GetParam())
        EXPECT_NE(window->frameGeometry(), window->geometry()) << "the window manager framed the window";
    expectPictureOnScreen("normal", area);

    window->showFullScreen();
    ASSERT_TRUE(windowIn(Qt::WindowFullScreen));
    expectPictureOnScreen("full_screen_again", area);

    // A double click on the picture: the preview alone over the whole
    // screen; Esc brings it back into the video area.
    LiveVideoWidget *video = preview()->findChildren<LiveVideoWidget *>().value(0);
    ASSERT_NE(video, nullptr);
    QTest::mouseDClick(video, Qt::LeftButton, {}, video->rect().center());
    ASSERT_TRUE(waitUntil([&] { return preview()->isWindow() && preview()->isFullScreen(); }, 30000));
    expectPictureOnScreen("preview_full_screen", [] { return QGuiApplication::primaryScreen()->geometry(); });
    // Minimised and restored, the full-screen preview has the keyboard again.
    if (GetParam()) {
        minimise();
        window->showFullScreen();
        ASSERT_TRUE(windowIn(Qt::WindowFullScreen));
        expectPictureOnScreen("preview_full_screen_restored",
                              [] { return QGuiApplication::primaryScreen()->geometry(); });
    }
    ASSERT_TRUE(waitUntil([&] { return keyboardFocus() == preview()->winId(); }, 30000))
        << "the full-screen preview has the keyboard, not window " << keyboardFocus();
    ASSERT_TRUE(typeKey("Escape"));
    ASSERT_TRUE(waitUntil([&] { return !preview()->isWindow() && preview()->isVisible(); }, 30000));
    EXPECT_EQ(preview()->geometry(), child<QWidget>("verticalWidget")->rect());
    expectPictureOnScreen("preview_back", area);

    // The main window has the keyboard again, with or without a window
    // manager: a hot key typed on the X server's keyboard (Q, the
    // loudspeaker test) reaches the camera under test.
    EXPECT_TRUE(waitUntil([&] { return keyboardFocus() == window->winId(); }, 30000))
        << "after Esc the keyboard is with window " << keyboardFocus() << ", not the main window " << window->winId();
    // The key goes to the camera under test: one connected, whether or not
    // its picture plays. A camera given up under the key (a loaded machine
    // can starve its heartbeats) is judged once more with the next one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        markSessions();
        ASSERT_TRUE(waitUntil(
            [&] {
                const QSharedPointer<KNetDevice> d = FrmZendrelProbe::currentDevice(*window);
                return d && IPCHelper::getDeviceConnectStatus(d) == KCS_CONNECTED;
            },
            120000))
            << "no camera under test to take the key: " << sessionsLost();
        const int requests = keyRequests();
        ASSERT_TRUE(typeKey("q"));
        if (waitUntil([&] { return keyRequests() > requests; }, 30000))
            break;
        const std::string lost = sessionsLost();
        if (attempt == 1 || lost.empty()) {
            ADD_FAILURE() << "the hot key sent the camera nothing; the keyboard is with window " << keyboardFocus()
                          << (lost.empty() ? "" : "; the camera farm lost its sessions: " + lost);
            break;
        }
    }
    ASSERT_TRUE(click("btnExecute"));
}

// A suspend or a lock of the session with the preview in its own full
// screen minimises both windows, and nothing raises them before the resume
// (after a lock, before the operator brings the station back: the unlock
// itself changes nothing). Then the preview has the keyboard, and Esc typed
// on the X server's keyboard brings it back into the video area.
TEST_P(DesktopTest, ASuspendOrALockMinimisesTheFullScreenPreviewWithTheWindowUntilItsEnd)
{
    if (!GetParam())
        GTEST_SKIP() << "only a window manager iconifies windows";
    startSession();
    LogindWatcher *logind = FrmZendrelProbe::logind(*window);
    ASSERT_NE(logind, nullptr);
    struct Cycle
    {
        const char *name;
        std::function<void()> begin, end;
    };
    const Cycle cycles[] = {
        {"suspend", [&] { emit logind->sig_suspending(); }, [&] { emit logind->sig_resumed(); }},
        {"lock", [&] { emit logind->sig_sessionLocked(); }, [&] { window->showFullScreen(); }},
    };
    // Minimised and iconified by the window manager: neither window is seen.
    const auto bothMinimised = [&] {
        for (QWidget *w : {static_cast<QWidget *>(window.get()), static_cast<QWidget *>(preview())})
            if (!w->isMinimized() || w->windowHandle()->isExposed())
                return false;
        return true;
    };
    const auto screenOnly = [] { return QGuiApplication::primaryScreen()->geometry(); };
    for (int round = 0; round < 3; ++round) {
        for (const Cycle &c : cycles) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(round));
            // The operator's double click on the picture of the camera under test.
            ASSERT_TRUE(waitUntil([&] { return !preview()->findChildren<LiveVideoWidget *>().isEmpty(); }, 120000))
                << "no picture to double click: " << sessionsLost();
            LiveVideoWidget *video = preview()->findChildren<LiveVideoWidget *>().value(0);
            QTest::mouseDClick(video, Qt::LeftButton, {}, video->rect().center());
            ASSERT_TRUE(waitUntil([&] { return preview()->isWindow() && preview()->isFullScreen(); }, 30000));
            ASSERT_TRUE(waitUntil([&] { return keyboardFocus() == preview()->winId(); }, 30000))
                << "before: the full-screen preview has the keyboard, not window " << keyboardFocus();

            c.begin();
            ASSERT_TRUE(waitUntil(bothMinimised, 30000))
                << "window state " << int(window->windowState()) << ", preview state "
                << int(preview()->windowState());
            // Whatever would raise them comes at once: the state changes of
            // the minimise itself, and the window manager's answer to them.
            EXPECT_FALSE(waitUntil([&] { return !bothMinimised(); }, 5000))
                << "raised before the " << (c.name == std::string("suspend") ? "resume" : "restore")
                << ": window state " << int(window->windowState()) << ", preview state "
                << int(preview()->windowState());

            c.end();
            ASSERT_TRUE(windowIn(Qt::WindowFullScreen));
            ASSERT_TRUE(waitUntil(
                [&] {
                    return preview()->isWindow() && preview()->windowState() == Qt::WindowFullScreen &&
                           preview()->windowHandle()->isExposed() && keyboardFocus() == preview()->winId();
                },
                30000))
                << "after: the full-screen preview has the keyboard, not window " << keyboardFocus()
                << "; preview state " << int(preview()->windowState());
            if (round == 0) {
                QApplication::processEvents();
                grabScreen().save(shotPath(name((std::string("preview_after_") + c.name).c_str())));
            }
            EXPECT_EQ(preview()->geometry(), screenOnly());
            ASSERT_TRUE(typeKey("Escape"));
            ASSERT_TRUE(waitUntil([&] { return !preview()->isWindow() && preview()->isVisible(); }, 30000))
                << "Esc left the preview in its own window";
            EXPECT_EQ(preview()->geometry(), child<QWidget>("verticalWidget")->rect());
        }
    }
    ASSERT_TRUE(click("btnExecute"));
}

TEST_P(DesktopTest, KeysWithAMenuOrListOpenGoToItAndRunNoTest)
{
    startSession();
    // No plan runs: a key's command sent from here on came from a key.
    QSignalSpy sent(IPCEvent::Instance(), &IPCEvent::sig_sendCommand2);
    const int recorded = keyRequests();
    const auto checkedButtons = [this] {
        QVector<bool> checked;
        for (QPushButton *b : FrmZendrelProbe::primaryButtons(*window) + FrmZendrelProbe::manualButtons(*window))
            checked << b->isChecked();
        return checked;
    };
    const QVector<bool> checkedBefore = checkedButtons();
    QList<int> letters;
    for (const char *key = kHotKeys; *key; ++key)
        letters << Qt::Key_A + (*key - 'a');
    // Every hot key's letter pressed while `keysTo` has the keyboard reaches
    // it (through the window system's key path, shortcuts first).
    const auto typeLetters = [&](QWidget *keysTo, const char *where) {
        KeyPresses presses(keysTo);
        for (int key : letters)
            QTest::keyClick(keysTo, Qt::Key(key));
        EXPECT_EQ(presses.keys, letters) << where;
    };

    struct Popup
    {
        const char *name;
        QWidget *keysTo;                  // where the operator's keys land
        std::function<void()> open;
        std::function<QString()> current; // the item the popup marks
        bool canMove;                     // a list of one address has nowhere to go
    };
    QPushButton *more = child<QPushButton>("btnMenuMore");
    QMenu *menu = more->menu();
    ASSERT_NE(menu, nullptr);
    std::vector<Popup> popups;
    popups.push_back({"menu", menu, [=] { menu->popup(more->mapToGlobal(QPoint(0, more->height()))); },
                      [=] { return menu->activeAction() ? menu->activeAction()->text() : QString(); }, true});
    for (const char *name : {"comboDevType", "comboNetIterface", "comboAddPresetPos", "comboDelPresetPos",
                             "comboCallPresetPos"}) {
        QComboBox *combo = child<QComboBox>(name);
        ASSERT_NE(combo, nullptr) << name;
        popups.push_back({name, combo->view(), [=] { combo->showPopup(); },
                          [=] { return combo->view()->currentIndex().data().toString(); }, combo->count() > 1});
    }

    for (const Popup &p : popups) {
        p.open();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activePopupWidget() && p.keysTo->isVisible(); }, 30000))
            << p.name;
        QApplication::processEvents();
        grabScreen().save(shotPath(name(p.name)));
        typeLetters(p.keysTo, p.name);
        KeyPresses presses(p.keysTo);
        const QString before = p.current();
        QTest::keyClick(p.keysTo, Qt::Key_Down);
        const QString afterDown = p.current();
        QTest::keyClick(p.keysTo, Qt::Key_Up);
        QTest::keyClick(p.keysTo, Qt::Key_Space);
        EXPECT_EQ(presses.keys, (QList<int>{Qt::Key_Down, Qt::Key_Up, Qt::Key_Space})) << p.name;
        if (p.canMove)
            EXPECT_NE(afterDown, before) << p.name << ": Down moves the popup's current item";
        while (QWidget *open = QApplication::activePopupWidget())
            open->close();
        ASSERT_TRUE(waitUntil([] { return !QApplication::activePopupWidget(); }));
    }

    // The settings dialog, as its button opens it: the device-type list open
    // (its first-letter jump works), then the version field.
    bool ranInside = false;
    QTimer::singleShot(0, window.get(), [&] {
        ranInside = true;
        QWidget *dialog = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] { return (dialog = QApplication::activeModalWidget()) && QApplication::activeWindow() == dialog; },
            30000));
        auto *types = dialog->findChild<QComboBox *>(QStringLiteral("comboDeviceType"));
        auto *tabs = dialog->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
        auto *version = dialog->findChild<QLineEdit *>(QStringLiteral("lEditVersion"));
        ASSERT_TRUE(types && tabs && version);
        types->showPopup();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activePopupWidget() && types->view()->isVisible(); }, 30000));
        QTest::keyClick(types->view(), Qt::Key_W);
        EXPECT_EQ(types->view()->currentIndex().data().toString(), QStringLiteral("WLAN"))
            << "the list jumps to its entry of the letter";
        QApplication::processEvents();
        grabScreen().save(shotPath(name("settings_list_after_a_letter")));
        typeLetters(types->view(), "settings list");
        while (QWidget *open = QApplication::activePopupWidget())
            open->close();
        tabs->setCurrentWidget(tabs->findChild<QWidget *>(QStringLiteral("tabTestSettings")));
        version->clear();
        version->setFocus();
        ASSERT_TRUE(waitUntil([&] { return version->hasFocus(); }, 30000));
        typeLetters(version, "settings line edit");
        EXPECT_EQ(version->text(), QStringLiteral("qazwsxedcuiop"));
        dialog->close();
    });
    ASSERT_TRUE(click("btnMenuSettings"));
    EXPECT_TRUE(ranInside);

    QStringList keyCommands;
    for (const QList<QVariant> &args : sent) {
        const SetupCommand cmd = args.at(0).value<SetupCommand>();
        if (std::find(std::begin(kKeyCommands), std::end(kKeyCommands), cmd) != std::end(kKeyCommands))
            keyCommands << QString::number(cmd);
    }
    EXPECT_TRUE(keyCommands.isEmpty()) << "a key sent the camera command(s) " << keyCommands.join(", ").toStdString();
    EXPECT_EQ(keyRequests(), recorded) << "the camera took a request";
    EXPECT_EQ(checkedButtons(), checkedBefore) << "a test button changed";
    EXPECT_EQ(FrmZendrelProbe::primaryIndex(*window), -1);
    ASSERT_TRUE(click("btnExecute"));
}

INSTANTIATE_TEST_SUITE_P(Desktop, DesktopTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Openbox" : "Bare");
                         });

} // namespace
