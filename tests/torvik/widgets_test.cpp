/*
 * Tests the custom frame, the toggle switch and the two drag helpers through real Qt events. The
 * frame tests follow who owns the content widget and which code exec() returns, with QPointer
 * guards showing when a widget has died. The drag tests send a press, a move and a release
 * straight to a widget and then compare positions or sizes, so they need no running event loop.
 */
#include "FramelessWidget.h"
#include "MoveWidgetHelper.h"
#include "QUIWidget.h"
#include "ToggleSwitch.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

TEST(QUIWidgetTest, ContentDiesWithTheFrame)
{
    QPointer<QLabel> content = new QLabel("content");
    {
        // The inner scope destroys the frame before the last check. The label was created without
        // a parent, so its deletion shows that setMainWidget took ownership.
        QUIWidget frame;
        frame.setMainWidget(content);
        EXPECT_TRUE(frame.isAncestorOf(content));
        EXPECT_FALSE(content->isWindow());
    }
    EXPECT_TRUE(content.isNull());
}

TEST(QUIWidgetTest, ContentThatDeletesItselfOnAcceptEndsTheFrameCleanly)
{
    QUIWidget frame;
    auto *dialog = new QDialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QDialog> guard(dialog);
    frame.setMainWidget(dialog);
    // Accepting the inner dialog ends the frame's exec() with 1, QDialog::Accepted. The dialog is
    // also marked to delete itself on close, so frame and dialog must not both delete it.
    QObject::connect(dialog, &QDialog::accepted, &frame, &QDialog::accept);
    QUIWidgetData data;
    data.title = QStringLiteral("Settings");
    frame.setWidgetData(data);
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(frame.widgetData().title, QStringLiteral("Settings"));
    QTimer::singleShot(0, dialog, &QDialog::accept);
    EXPECT_EQ(frame.exec(), 1);
    // The self-deletion may still be pending when exec() returns, so events are processed until
    // the guard turns null. Only then does the next setMainWidget meet content that no longer
    // exists.
    EXPECT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 2000));
    frame.setMainWidget(new QLabel("next")); // the old content is gone already
}

TEST(QUIWidgetTest, TitleBarCloseRejects)
{
    QUIWidget frame;
    frame.setMainWidget(new QLabel("content"));
    // exec() blocks, so the click is queued beforehand and runs inside its loop. The result 0 is
    // QDialog::Rejected.
    QTimer::singleShot(0, &frame, [&] {
        QTest::mouseClick(frame.findChild<QPushButton *>(QStringLiteral("btnMenu_Close")), Qt::LeftButton);
    });
    EXPECT_EQ(frame.exec(), 0);
}

TEST(QUIWidgetTest, ReplacingTheContentDeletesTheOldOne)
{
    QUIWidget frame;
    QPointer<QLabel> first = new QLabel("first");
    frame.setMainWidget(first);
    frame.setMainWidget(new QLabel("second"));
    // No event loop runs in between, so the old content must be deleted within setMainWidget
    // itself, not later.
    EXPECT_TRUE(first.isNull());
}

TEST(ToggleSwitchTest, ClicksReportZeroAndTwo)
{
    ToggleSwitch sw;
    // The switch needs its full size for both click points, (5, 5) and (45, 20), to fall inside
    // it.
    sw.resize(sw.sizeHint());
    sw.show();
    QSignalSpy spy(&sw, &QCheckBox::stateChanged);
    QTest::mouseClick(&sw, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(&sw, Qt::LeftButton, {}, QPoint(45, 20));
    ASSERT_EQ(spy.size(), 2);
    // The values are Qt::Checked (2) and Qt::Unchecked (0); the partial state 1 must not appear
    // between them.
    EXPECT_EQ(spy[0][0].toInt(), 2);
    EXPECT_EQ(spy[1][0].toInt(), 0);
    sw.setChecked(true);
    EXPECT_EQ(sw.checkState(), Qt::Checked);
    EXPECT_FALSE(sw.isTristate());
}

// Drags `w` by `delta` from `from` with the given button.
void drag(QWidget *w, QPoint from, QPoint delta, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mousePress(w, button, {}, from);
    // A move changes no button, so the held one goes into the buttons argument, where drag code
    // can see it. Points are local to the widget, and the global position is taken before it
    // moves.
    QMouseEvent move(QEvent::MouseMove, from + delta, w->mapToGlobal(from + delta), Qt::NoButton, button, {});
    QApplication::sendEvent(w, &move);
    QTest::mouseRelease(w, button, {}, from + delta);
}

TEST(MoveWidgetHelperTest, DragStaysInsideTheBounds)
{
    QWidget parent;
    parent.resize(400, 300);
    auto *bounds = new QWidget(&parent);
    bounds->setGeometry(50, 40, 200, 150);
    auto *small = new QLabel("x", &parent);
    small->setGeometry(60, 50, 40, 30);
    parent.show();
    MoveWidgetHelper helper;
    helper.setWidget(small, bounds);
    helper.setInControl(true);
    helper.setLeftButton(true);

    drag(small, QPoint(5, 5), QPoint(30, 20));
    EXPECT_EQ(small->pos(), QPoint(90, 70));
    drag(small, QPoint(5, 5), QPoint(1000, 1000)); // pinned to the bottom-right of the bounds
    // In the parent's coordinates this is (210, 160): the 40 by 30 label then touches the far
    // edges of the bounds and still lies wholly inside.
    EXPECT_EQ(small->pos(), QPoint(50 + 200 - 40, 40 + 150 - 30));
    drag(small, QPoint(5, 5), QPoint(-1000, -1000));
    EXPECT_EQ(small->pos(), QPoint(50, 40));
    // Starts from the corner (50, 40), where a drag that was obeyed would end at (80, 70), so an
    // unchanged position shows it was ignored.
    drag(small, QPoint(5, 5), QPoint(30, 30), Qt::RightButton); // left button only
    EXPECT_EQ(small->pos(), QPoint(50, 40));
}

TEST(FramelessWidgetTest, TitleBarDragMovesAndEdgesResizeOnlyWhenEnabled)
{
    QWidget form;
    form.setWindowFlags(Qt::FramelessWindowHint);
    form.setGeometry(100, 100, 300, 200);
    auto *title = new QWidget(&form);
    title->setGeometry(0, 0, 300, 30);
    form.show();
    FramelessWidget frameless;
    frameless.setWidget(&form);
    frameless.setTitleBar(title);
    frameless.setResizeEnable(false);

    const QPoint before = form.pos();
    drag(title, QPoint(50, 10), QPoint(40, 25));
    EXPECT_EQ(form.pos(), before + QPoint(40, 25));

    const QSize size = form.size();
    // x = 299 is the last column of the 300 wide form and y = 100 lies below the 30 high title
    // bar, so the press hits the right edge alone.
    drag(&form, QPoint(299, 100), QPoint(50, 0));
    EXPECT_EQ(form.size(), size);

    frameless.setResizeEnable(true);
    drag(&form, QPoint(299, 100), QPoint(50, 0));
    EXPECT_EQ(form.size(), size + QSize(50, 0));
}

} // namespace
