/*
 * Tests the rule that hides an idle cursor over the full-screen preview, without real waiting. The
 * fixture installs the one AppInit instance as an event filter on the application, so a mouse move
 * sent to the widget restarts the idle time; the tests then advance the clock and call
 * checkCursor() themselves. Results are read from Qt's stack of override cursors, which the whole
 * application shares, so it has to be empty again after each test.
 */
#include "AppConfig.h"
#include "AppInit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QWidget>

namespace {

// A clock the test moves by hand; the filter sees the application's events.
class IdleCursorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock = QDateTime(QDate(2025, 6, 4), QTime(10, 0, 0));
        // The function reads the member at each call, so assigning to clock is enough to move the
        // time.
        AppInit::Instance()->setClock([this] { return clock; });
        qApp->installEventFilter(AppInit::Instance());
        widget.show();
        // Starts the idle time at 10:00:00; it needs the clock and the filter in place first.
        moveMouse();
    }
    void TearDown() override
    {
        // Sent while the filter is still installed, so that AppInit takes back its own blank
        // cursor; the loop below removes what a test pushed itself.
        moveMouse();
        qApp->removeEventFilter(AppInit::Instance());
        AppConfig::PreviewFullScreen = false;
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    }
    void moveMouse()
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&widget, &move);
    }
    static bool blank()
    {
        return QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::BlankCursor;
    }
    int overrides() const
    {
        int n = 0;
        // Count by popping; each one is pushed back in order.
        QList<QCursor> stack;
        while (QGuiApplication::overrideCursor()) {
            // The top comes off first and goes to the front each time, so a wait cursor under a
            // blank one is listed as wait, blank and pushed back in that order.
            stack.prepend(*QGuiApplication::overrideCursor());
            QGuiApplication::restoreOverrideCursor();
            ++n;
        }
        for (const QCursor &c : stack)
            QGuiApplication::setOverrideCursor(c);
        return n;
    }

    QDateTime clock;
    QWidget widget;
};

TEST_F(IdleCursorTest, FullScreenPreviewHidesTheCursorAfterFourIdleSecondsUntilTheMouseMoves)
{
    AppConfig::PreviewFullScreen = true;
    clock = clock.addSecs(3);
    AppInit::Instance()->checkCursor();
    EXPECT_FALSE(blank()) << "3 s is not more than the threshold";

    clock = clock.addSecs(1);
    AppInit::Instance()->checkCursor();
    EXPECT_TRUE(blank());
    clock = clock.addSecs(5);
    AppInit::Instance()->checkCursor();
    EXPECT_EQ(overrides(), 1) << "one override at a time";

    moveMouse();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // The clock stands 9 s after SetUp but 0 s after this move, so the cursor stays only if the
    // move counts.
    AppInit::Instance()->checkCursor();
    EXPECT_FALSE(blank()) << "the move restarted the idle time";
}

TEST_F(IdleCursorTest, NothingHappensOutsideTheFullScreenPreview)
{
    AppConfig::PreviewFullScreen = false;
    clock = clock.addSecs(60);
    AppInit::Instance()->checkCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(IdleCursorTest, LeavingFullScreenKeepsTheCursorHiddenUntilTheNextMove)
{
    AppConfig::PreviewFullScreen = true;
    clock = clock.addSecs(4);
    AppInit::Instance()->checkCursor();
    ASSERT_TRUE(blank());
    AppConfig::PreviewFullScreen = false;
    // Leaving full screen does not itself bring the cursor back.
    AppInit::Instance()->checkCursor();
    EXPECT_TRUE(blank());
    moveMouse();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// Showing the cursor on demand (as a notice does) pops only the blank cursor
// the idle rule pushed, once.
TEST_F(IdleCursorTest, RestoreIdleCursorPopsOnlyItsOwnOverride)
{
    // Another part's cursor lies at the bottom of the stack; the blank one goes on top and must be
    // the only one taken off.
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    EXPECT_FALSE(AppInit::Instance()->restoreIdleCursor()) << "not hidden: nothing to pop";
    EXPECT_EQ(overrides(), 1);

    AppConfig::PreviewFullScreen = true;
    clock = clock.addSecs(4);
    AppInit::Instance()->checkCursor();
    ASSERT_TRUE(blank());
    EXPECT_TRUE(AppInit::Instance()->restoreIdleCursor());
    ASSERT_EQ(overrides(), 1);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_FALSE(AppInit::Instance()->restoreIdleCursor());
    moveMouse();
    EXPECT_EQ(overrides(), 1) << "the next move pops nothing";
    QGuiApplication::restoreOverrideCursor();
}

TEST_F(IdleCursorTest, TheFilterConsumesNoEvent)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(1, 1), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QObject *filter = AppInit::Instance();
    // Called directly to see the return value: true would stop the event from reaching its widget.
    EXPECT_FALSE(filter->eventFilter(&widget, &move));
}

} // namespace
