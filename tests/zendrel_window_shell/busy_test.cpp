// The busy state, show, close, the viewer-limit notice and the Npcap question.
#include "window_fixture.h"

#include "AppConfig.h"
#include "AppEvent.h"
#include "FrmPreview.h"
#include "KText.h"
#include "QUIHelper.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProcess>
#include <QShowEvent>
#include <QTableWidget>
#include <QTest>
#include <thread>

namespace {

using WindowShell = WindowTest;

// Parallel to kTitleIcons: entry i of both belongs to the same button, so btnMenuClose goes with
// mw_close.svg. The loop in expectTitleIcons counts to a literal 5, so a new button needs an entry
// in both arrays and a higher bound.
const char *const kTitleButtons[] = {"btnMenuMin", "btnMenuClose", "btnMenuSettings", "btnMenuPrinter", "btnMenuMore"};
const char *const kTitleIcons[] = {"mw_minimize.svg", "mw_close.svg", "mw_settings.svg", "mw_printer.svg", "mw_menu.svg"};

// The icon a button gets from the toolkit for that file, as an image.
QImage iconImage(QAbstractButton *b)
{
    // QIcon has no comparison of its own, so icons are compared as pixels. The window's button and
    // the reference pass through this same call, at twice the icon size, which keeps the two
    // images comparable.
    return b->icon().pixmap(b->iconSize() * 2).toImage();
}
// Builds the reference image: a throwaway button of the same kind gets the file through the same
// toolkit call, so a mismatch points at the file chosen and not at the rendering.
QImage iconFrom(QAbstractButton *like, const QString &file)
{
    // newInstance() gives null for a class without an invokable constructor, as with a plain
    // QPushButton; the fallback button then stands in.
    QAbstractButton *scratch = qobject_cast<QAbstractButton *>(like->metaObject()->newInstance());
    std::unique_ptr<QPushButton> owned(scratch ? nullptr : new QPushButton);
    if (!scratch)
        scratch = owned.get();
    // Set before the icon is made and rendered, because iconImage takes its pixel size from the
    // button; a different size would make equal icons compare unequal.
    scratch->setIconSize(like->iconSize());
    QUIHelper::setSvgIcon(scratch, file);
    return iconImage(scratch);
}

// Matches the exact class name, so a subclass would not be counted. isVisible() also needs every
// ancestor to be shown, so a movie inside a hidden preview counts as zero.
int loadingMovies(QWidget *over)
{
    int n = 0;
    for (QWidget *w : over->findChildren<QWidget *>())
        n += QLatin1String(w->metaObject()->className()) == QLatin1String("QUILoadingMovie") && w->isVisible();
    return n;
}

// Joins folder and file name, for example ":/primary/" and "mw_close.svg" to
// ":/primary/mw_close.svg". The ASSERT leaves just this helper when a button is missing; the
// calling test carries on.
void expectTitleIcons(WindowTest *t, FrmZendrel *w, const char *folder)
{
    for (int i = 0; i < 5; ++i) {
        auto *b = w->findChild<QAbstractButton *>(QLatin1String(kTitleButtons[i]));
        ASSERT_NE(b, nullptr);
        EXPECT_FALSE(b->icon().isNull()) << kTitleButtons[i];
        EXPECT_EQ(iconImage(b), iconFrom(b, QLatin1String(folder) + QLatin1String(kTitleIcons[i])))
            << kTitleButtons[i] << " from " << folder;
    }
    Q_UNUSED(t);
}

// Goes into the busy state twice and leaves it by a different way each time: first through a show
// event, then through a direct enableUi() call.
TEST_F(WindowShell, BusyDisablesGreysAndTurnsAndAShowUndoesIt)
{
    FrmZendrel *w = makeWindow();
    w->show();
    ASSERT_TRUE(waitUntil([&] { return w->isVisible(); }));
    FrmPreview *preview = FrmZendrelProbe::preview(*w);
    expectTitleIcons(this, w, ":/primary/");
    EXPECT_EQ(loadingMovies(preview), 0);

    w->showBusy();
    EXPECT_FALSE(FrmZendrelProbe::uiEnabled(*w));
    EXPECT_FALSE(w->isEnabled());
    expectTitleIcons(this, w, ":/disabled/");
    EXPECT_EQ(loadingMovies(preview), 1);

    // The window is already visible, so another show() would send it no event. Sending one by hand
    // reaches the handler at once, and the checks below need no event loop.
    QShowEvent show;
    QCoreApplication::sendEvent(w, &show);
    EXPECT_TRUE(FrmZendrelProbe::uiEnabled(*w));
    EXPECT_TRUE(w->isEnabled());
    expectTitleIcons(this, w, ":/primary/");
    EXPECT_EQ(loadingMovies(preview), 0);
    EXPECT_TRUE(w->testAttribute(Qt::WA_Mapped));
    // The preview covers the video area.
    EXPECT_TRUE(preview->isVisible());
    QWidget *area = child<QWidget>("verticalWidget");
    EXPECT_EQ(preview->parentWidget(), area);
    EXPECT_EQ(preview->geometry(), area->rect());

    // No show event this time: enableUi() has to undo the busy state by itself.
    w->showBusy();
    w->enableUi();
    EXPECT_TRUE(w->isEnabled());
    EXPECT_EQ(loadingMovies(preview), 0);
}

// The preview is part of the video area: it follows every size the area
// takes, is a window only for its own full screen, and comes back into the
// area afterwards.
TEST_F(WindowShell, ThePreviewFollowsTheVideoAreaAndLeavesItOnlyForItsFullScreen)
{
    FrmZendrel *w = makeWindow();
    w->resize(1200, 700);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    FrmPreview *preview = FrmZendrelProbe::preview(*w);
    QWidget *area = child<QWidget>("verticalWidget");
    ASSERT_FALSE(preview->isWindow());
    EXPECT_TRUE(preview->isVisible());
    // Up, down and up again, so that a preview which can grow but not shrink with its area is
    // caught. The wait leaves time for the layout to pass the new size on.
    for (const QSize size : {QSize(1600, 900), QSize(1000, 650), QSize(1898, 1000)}) {
        w->resize(size);
        ASSERT_TRUE(waitUntil([&] { return preview->geometry() == area->rect(); })) << size.width();
        // Equal rectangles alone would also hold if both had collapsed to nothing; this shows
        // there is a real area to fill.
        EXPECT_GT(area->width(), 100);
    }

    // Becoming a window, losing the frame and setting the AppConfig flag are checked straight
    // after the call. The full-screen state itself is waited for, since the window system may
    // apply it later.
    preview->showFullScreen();
    EXPECT_TRUE(preview->isWindow());
    EXPECT_TRUE(preview->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(AppConfig::PreviewFullScreen);
    ASSERT_TRUE(waitUntil([&] { return preview->isFullScreen() && preview->isVisible(); }));
    // Changes the area while the preview is outside it. The geometry the preview had on leaving is
    // then out of date, and the last check passes only if it is fitted to the area anew.
    w->resize(1300, 800);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent to the preview directly, so the test does not depend on which window has the keyboard
    // focus.
    QCoreApplication::sendEvent(preview, &esc);
    ASSERT_TRUE(waitUntil([&] { return !preview->isWindow(); }));
    EXPECT_FALSE(AppConfig::PreviewFullScreen);
    EXPECT_EQ(preview->parentWidget(), area);
    EXPECT_TRUE(preview->isVisible());
    ASSERT_TRUE(waitUntil([&] { return preview->geometry() == area->rect(); }));
}

// Puts the window into a state with every kind of test mark set, then expects one call to clear
// them all. The probe returns references, so the assignments below write the window's own members.
TEST_F(WindowShell, ResetTestButtonsClearsEveryTestState)
{
    FrmZendrel *w = makeWindow();
    QVector<QPushButton *> &primary = FrmZendrelProbe::primaryButtons(*w);
    QVector<QPushButton *> &manual = FrmZendrelProbe::manualButtons(*w);
    ASSERT_EQ(primary.size(), 9);
    ASSERT_EQ(manual.size(), 4);
    primary[3]->setChecked(true);
    manual[1]->setChecked(true);
    FrmZendrelProbe::primaryIndex(*w) = 3;
    FrmZendrelProbe::isFormatting(*w) = true;
    FrmZendrelProbe::isWifiTesting(*w) = true;
    FrmZendrelProbe::tfWatchdog(*w)->start();

    w->resetTestButtons();
    for (QPushButton *b : primary + manual) {
        EXPECT_FALSE(b->isChecked()) << b->objectName().toStdString();
        // Qt refuses to uncheck the checked button of an auto-exclusive group, so a reset has to
        // lift the property for a moment. Finding it true afterwards shows that it was put back.
        EXPECT_TRUE(b->autoExclusive()) << b->objectName().toStdString();
    }
    // The same value a newly built window has: no primary item is current.
    EXPECT_EQ(FrmZendrelProbe::primaryIndex(*w), -1);
    EXPECT_FALSE(FrmZendrelProbe::isFormatting(*w));
    EXPECT_FALSE(FrmZendrelProbe::isWifiTesting(*w));
    EXPECT_FALSE(FrmZendrelProbe::tfWatchdog(*w)->isActive());
}

TEST_F(WindowShell, ClosingStopsTheInstallerDownloadOnce)
{
    FrmZendrel *w = makeWindow();
    w->show();
    // close() returns true when the window accepted the close event.
    EXPECT_TRUE(w->close());
    EXPECT_EQ(updates.count("stopUpgrade"), 1);
    // Compares the whole list and not just one count, so any other call recorded on the updates
    // object fails here too.
    EXPECT_EQ(updates.calls, QStringList{"stopUpgrade"});
    EXPECT_FALSE(FrmZendrelProbe::preview(*w)->isVisible());
}

TEST_F(WindowShell, ExitProgramClosesTheWindow)
{
    FrmZendrel *w = makeWindow();
    w->show();
    // No events are processed before the checks, so the window has to close within the emit
    // itself.
    emit AppEvent::Instance()->sig_exitProgram();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(updates.count("stopUpgrade"), 1);
}

TEST_F(WindowShell, ViewerLimitIsLoggedOnlyForAChosenCameraOutsideASession)
{
    // rows is the number of log lines expected. Of the three cases, just the one with a camera and
    // no running session gives a line.
    struct Case { bool camera; bool running; int rows; };
    for (const Case &c : {Case{false, false, 0}, Case{true, true, 0}, Case{true, false, 1}}) {
        SCOPED_TRACE(testing::Message() << "camera " << c.camera << " running " << c.running);
        FrmZendrel *w = makeWindow();
        if (c.camera) {
            auto device = QSharedPointer<KNetDevice>::create();
            KDevSrchUserData found;
            // The serial number is stored with the device so that the last check can tell which
            // camera the log line was filed under.
            kSetText(found.SerialNo, "VIEW-1");
            device->setUserData(found);
            FrmZendrelProbe::currentDevice(*w) = device;
        }
        FrmZendrelProbe::isRunning(*w) = c.running;
        FrmPreview *preview = FrmZendrelProbe::preview(*w);
        emit preview->sig_connExceedMax();
        auto *log = child<QTableWidget>("tableWidgetLog");
        EXPECT_EQ(log->rowCount(), 0) << "queued: lands after the caller returns";
        QCoreApplication::processEvents();
        // An ASSERT, because item(0, 1) below would be null without the row.
        ASSERT_EQ(log->rowCount(), c.rows);
        if (c.rows) {
            EXPECT_EQ(log->item(0, 1)->text(), "The number of viewers exceeds the maximum limit");
            EXPECT_EQ(FrmZendrelProbe::logSerial(*w), "VIEW-1");
        }
    }
}

// In-process: the question and its effect on the setting; the restart
// itself is checked in a process of its own below.
TEST_F(WindowShell, NpcapQuestionOnlyWithoutBroadcastSearch)
{
    // questions is the number of message boxes expected. With broadcast search already on, neither
    // answer may matter, hence the two rows for 1. The pair 0 and Yes is left out here because it
    // ends in the restart.
    struct Case { int bcSearch; int answer; int questions; int bcAfter; bool visibleAfter; };
    const Case cases[] = {{1, QMessageBox::Yes, 0, 1, true}, {1, QMessageBox::No, 0, 1, true},
                          {0, QMessageBox::No, 1, 0, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "EnableBCSearch " << c.bcSearch << " answer " << c.answer);
        AppConfig::EnableBCSearch = c.bcSearch;
        QUIHelper::setMessageBoxTestMode(true, c.answer);
        QStringList boxes;
        QUIHelper::setMessageBoxObserver([&](const QString &line) { boxes << line; });
        FrmZendrel *w = makeWindow();
        w->show();
        emit AppEvent::Instance()->sig_npcapStartupException();
        QCoreApplication::processEvents();
        // The observer holds a reference to boxes, which ends with this pass of the loop, so it
        // has to be removed first.
        QUIHelper::setMessageBoxObserver(nullptr);
        EXPECT_EQ(boxes.size(), c.questions);
        if (c.questions)
            EXPECT_EQ(boxes.value(0),
                      "msgbox question: Confirm: Search service exception. Whether to enable broadcast search?");
        EXPECT_EQ(AppConfig::EnableBCSearch, c.bcAfter);
        EXPECT_EQ(w->isVisible(), c.visibleAfter);
    }
}

// Run by the next test in a process of its own: the window, the SDK
// worker's Npcap notice from its thread, and the event loop's exit code.
TEST_F(WindowShell, DISABLED_NpcapChild)
{
    AppConfig::EnableBCSearch = 0;
    QUIHelper::setMessageBoxTestMode(true, QMessageBox::Yes);
    FrmZendrel *w = makeWindow();
    w->show();
    // Joined before the event loop starts, so the emit has finished by the time exec() runs.
    // exec() then returns the code passed to exit, which is what the parent test looks for.
    std::thread([] { emit AppEvent::Instance()->sig_npcapStartupException(); }).join();
    const int code = QCoreApplication::exec();
    // The parent test searches for this line, so the wording and order here must match its text.
    printf("exit=%d bc=%d visible=%d stopUpgrade=%d\n", code, AppConfig::EnableBCSearch, int(w->isVisible()),
           updates.count("stopUpgrade"));
    // Output to a pipe is held in a buffer; flushing hands the line over before anything later in
    // the process can lose it.
    fflush(stdout);
}

TEST_F(WindowShell, NpcapYesRestartsWithBroadcastSearch)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Starts this same test program again. The DISABLED_ prefix keeps the child out of ordinary
    // runs, so it takes both the filter and the flag for disabled tests to run it.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=WindowShell.DISABLED_NpcapChild"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    // Read together: the loop ended with 773, the setting went from 0 to 1, the window closed, and
    // closing stopped the download once.
    EXPECT_TRUE(out.contains("exit=773 bc=1 visible=0 stopUpgrade=1")) << out.toStdString();
    // The test program's own result, apart from the 773, which the child merely prints.
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
}

} // namespace
