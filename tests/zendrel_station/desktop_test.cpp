// The station on an operator's desktop, under a window manager the test
// starts (openbox) and under none. What the screen itself shows (a grab of
// the X server's screen, not of a widget) is held against the recording:
// the live picture sits in the video area, whole and unstretched between
// black bars, and stays there through minimise and restore, leaving and
// re-entering full screen, the resume from a suspend, and the preview's own
// full screen, which keeps the keyboard through a minimise. Keys pressed
// (as X input, where the keyboard focus is) while a menu, a list or the
// settings dialog has the keyboard go to it and send the camera nothing.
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

#include <iostream>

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
    // moves on. The grab is kept under what's name.
    void expectPictureOnScreen(const char *what, const std::function<QRect()> &where)
    {
        QImage grab;
        QRect area, place;
        double best = 0;
        const bool shown = waitUntil(
            [&] {
                area = where();
                place = fittedRect(area);
                grab = grabScreen();
                best = grab.isNull() ? 255 : closestFrame(pictureAt(grab, place), frames);
                return best <= kSameFrame;
            },
            30000);
        grab.save(shotPath(name(what)));
        ASSERT_TRUE(shown) << what << ": the screen at " << place.x() << "," << place.y() << " " << place.width()
                           << "x" << place.height() << " is " << best << " grey levels from every recorded frame";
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
        EXPECT_TRUE(waitUntil(
            [&] {
                const QImage next = grabScreen();
                const QByteArray p = pictureAt(next, place);
                moved = meanDifference(p, first);
                later = closestFrame(p, frames);
                return moved > 2.0 && later <= kSameFrame;
            },
            30000))
            << what << ": moved by " << moved << ", " << later << " from the recording";
        std::cout << what << ": a picture " << t.elapsed() << " ms later differs by " << moved << std::endl;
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
    ASSERT_TRUE(click("btnExecute"));
}

TEST_P(DesktopTest, KeysWithAMenuOrListOpenGoToItAndRunNoTest)
{
    startSession();
    // No plan runs: a command sent from here on came from a key.
    QSignalSpy sent(IPCEvent::Instance(), &IPCEvent::sig_sendCommand2);
    const auto cameraRequests = [] {
        int n = 0;
        for (unsigned cmd : kFactoryTestRequests)
            n += recordedCommands(0, cmd);
        for (unsigned cmd : kManualRequests)
            n += recordedCommands(0, cmd);
        return n;
    };
    const int recorded = cameraRequests();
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

    int commands = 0;
    for (const QList<QVariant> &args : sent) {
        const int cmd = args.at(0).value<SetupCommand>();
        commands += cmd != CMD_PRINT_TEST_LOG ? 1 : 0;
    }
    EXPECT_EQ(commands, 0) << "a key sent a camera command";
    EXPECT_EQ(cameraRequests(), recorded) << "the camera took a request";
    EXPECT_EQ(checkedButtons(), checkedBefore) << "a test button changed";
    EXPECT_EQ(FrmZendrelProbe::primaryIndex(*window), -1);
    ASSERT_TRUE(click("btnExecute"));
}

INSTANTIATE_TEST_SUITE_P(Desktop, DesktopTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Openbox" : "Bare");
                         });

} // namespace
