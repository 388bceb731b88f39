// The window's title-bar buttons and the dialogs it opens in the frame.
#include "window_fixture.h"

#include "AppEvent.h"
#include "PrinterDialog.h"
#include "QUIWidget.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

namespace {

using WindowDialogs = WindowTest;

// Filled in by the timer of closeNextFrame and read once the dialog has closed. If no frame came
// up, seen stays false and the rest keeps its defaults.
struct SeenFrame
{
    bool seen = false;
    QString title;
    QString content;
    QWidget *parent = nullptr;
    int minWidth = 0, maxWidth = 0;
};

// When the next modal frame is up, notes what it shows and closes it.
void closeNextFrame(SeenFrame &seen)
{
    // Has to be armed before the dialog opens, because a modal dialog blocks its caller. The timer
    // then fires inside the dialog's own event loop. It writes through a reference, so the struct
    // must outlive it.
    QTimer::singleShot(0, [&seen] {
        auto *frame = qobject_cast<QUIWidget *>(QApplication::activeModalWidget());
        if (!frame)
            return;
        seen.seen = true;
        seen.title = frame->widgetData().title;
        seen.content = QLatin1String(frame->mainWidget()->metaObject()->className());
        seen.parent = frame->parentWidget();
        seen.minWidth = frame->minimumWidth();
        seen.maxWidth = frame->maximumWidth();
        // Comes last, since the frame may not outlast its closing; everything of interest has been
        // copied by then.
        frame->reject();
    });
}

TEST_F(WindowDialogs, AboutOpensInTheFrameOverTheWindow)
{
    FrmZendrel *w = makeWindow();
    w->show();
    SeenFrame seen;
    closeNextFrame(seen);
    FrmZendrelProbe::showAboutDialog(*w);
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.title, "About");
    EXPECT_EQ(seen.content, "FrmAbout");
    EXPECT_EQ(seen.parent, w);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "gone after exec()";
}

// Equal minimum and maximum widths fix the frame at 450. QWIDGETSIZE_MAX is Qt's default maximum,
// which means no limit.
TEST_F(WindowDialogs, MismatchNoticeIsFixedAt450OnlyInChinese)
{
    struct Case { int language; bool fixed; };
    for (const Case &c : {Case{0, true}, Case{1, false}}) {
        SCOPED_TRACE(c.language);
        AppConfig::Language = c.language;
        FrmZendrel *w = makeWindow();
        w->show();
        SeenFrame seen;
        closeNextFrame(seen);
        // Returns after the notice has been closed, so seen can be checked at once.
        emit AppEvent::Instance()->sig_mismatchFwToolVersion();
        ASSERT_TRUE(seen.seen);
        EXPECT_EQ(seen.title, "Alert");
        EXPECT_EQ(seen.content, "FrmMismatch");
        if (c.fixed) {
            EXPECT_EQ(seen.minWidth, 450);
            EXPECT_EQ(seen.maxWidth, 450);
        } else {
            EXPECT_EQ(seen.maxWidth, QWIDGETSIZE_MAX);
        }
    }
}

TEST_F(WindowDialogs, TitleBarButtons)
{
    FrmZendrel *w = makeWindow();
    w->showFullScreen();
    child<QPushButton>("btnMenuPrinter")->click();
    EXPECT_TRUE(FrmZendrelProbe::printerDialog(*w)->isVisible());
    FrmZendrelProbe::printerDialog(*w)->close();

    child<QPushButton>("btnMenuMin")->click();
    EXPECT_TRUE(w->isMinimized());
    // Minimizing must leave the download alone; the close button below is what stops it.
    EXPECT_TRUE(updates.calls.isEmpty());
    child<QPushButton>("btnMenuClose")->click();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(updates.calls, QStringList{"stopUpgrade"});
}

} // namespace
