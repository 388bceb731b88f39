/*
 * Exercises the QUIHelper functions on live Qt widgets: folders, message and tip boxes, the
 * loading overlay, translations, icons and window placement. Outside test mode a message box
 * blocks its caller in an event loop, so a test first queues a zero-delay timer, which clicks a
 * button or inspects the box from inside that loop. Test mode, the observer and centerBaseForm are
 * state shared by the whole program, so a test that sets one of them leaves it cleared for the
 * tests after it.
 */
#include "QUIHelper.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <unistd.h>

namespace {

TEST(QUIHelperTest, CheckPathCreatesMissingFolders)
{
    QTemporaryDir tmp;
    const QString deep = tmp.filePath("a/b/c");
    // The three missing levels must come from one call. A repeat on the existing folder still
    // counts as success, while an empty path is refused.
    EXPECT_TRUE(QUIHelper::checkPath(deep));
    EXPECT_TRUE(QDir(deep).exists());
    EXPECT_TRUE(QUIHelper::checkPath(deep)); // already there
    EXPECT_FALSE(QUIHelper::checkPath(QString()));
}

TEST(QUIHelperTest, FolderName)
{
    // The folder comes back without a trailing slash, except for the root: "/data/pkg/a.config"
    // gives "/data/pkg" but "/a" gives "/". A bare file name has no folder and gives an empty
    // string, not ".".
    const struct { const char *in, *out; } cases[] = {
        {"/data/pkg/a.config", "/data/pkg"}, {"rel/a.custom", "rel"}, {"a.config", ""}, {"/a", "/"}, {"", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(QUIHelper::folderName(QLatin1String(c.in)), QLatin1String(c.out)) << c.in;
}

TEST(QUIHelperTest, AppPathIsTheProgramFolder)
{
    EXPECT_EQ(QUIHelper::appPath(), QCoreApplication::applicationDirPath());
}

// Clicks the named button of the first visible message box once it shows.
void clickWhenShown(const char *button)
{
    // The lambda keeps only the pointer, so the name must outlive the timer; the callers pass
    // string literals. Arm this before the call that opens the box, because that call does not
    // return until the box closes.
    QTimer::singleShot(0, [button] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->objectName() == QLatin1String("QUIMessageBox")) {
                QTest::mouseClick(w->findChild<QPushButton *>(QLatin1String(button)), Qt::LeftButton);
                return;
            }
        }
        // No box is up yet, so another zero timer is queued. This is not deep recursion: the call
        // only arms the timer and returns to the event loop.
        clickWhenShown(button);
    });
}

TEST(QUIHelperTest, QuestionAnswersYesOrNo)
{
    clickWhenShown("btnOk");
    // 0x4000 is the value of QMessageBox::Yes, so callers can compare the answer with the standard
    // button constants.
    EXPECT_EQ(QUIHelper::showMessageBoxQuestion("Confirm", "Go on?"), 0x4000);
    clickWhenShown("btnCancel");
    EXPECT_EQ(QUIHelper::showMessageBoxQuestion("Confirm", "Go on?"), int(QMessageBox::No));
}

TEST(QUIHelperTest, MessageBoxClosesItselfAfterItsCountdown)
{
    QElapsedTimer t;
    t.start();
    QUIHelper::showMessageBoxInfo("Info", "closes by itself", 1, true);
    // Only the lower bound is checked: the countdown of 1 must hold the box for about a second,
    // and 900 ms leaves room for timer inaccuracy.
    EXPECT_GE(t.elapsed(), 900);
}

// Runs `call` with stderr captured; returns what it wrote.
template <typename F>
std::string captureStderr(F call)
{
    // Text buffered before the redirect must go to the real stderr, or it would end up in the
    // captured output.
    fflush(stderr);
    // mkstemp writes the final name over the X's, so this has to be a writable array; unlink later
    // uses the same array.
    char name[] = "/tmp/torvik-stderr-XXXXXX";
    const int fd = mkstemp(name);
    const int saved = dup(2);
    dup2(fd, 2);
    call();
    // Flush again while descriptor 2 still points at the file, otherwise buffered output of the
    // call would escape to the restored stderr.
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string out;
    char buf[512];
    // After dup2 both descriptors share one file offset, which the writes left at the end. Without
    // the rewind the first read would return nothing.
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        out.append(buf, size_t(n));
    close(fd);
    unlink(name);
    return out;
}

TEST(QUIHelperTest, TestModeEchoesAndAnswersWithoutAWindow)
{
    // In this mode questions are answered at once with the given button. No is chosen here so that
    // the result differs from both the initial 0 and a Yes.
    QUIHelper::setMessageBoxTestMode(true, QMessageBox::No);
    QStringList seen;
    QUIHelper::setMessageBoxObserver([&](const QString &line) { seen << line; });
    int answer = 0;
    const std::string out = captureStderr([&] {
        QUIHelper::showMessageBoxWarning("Alert", "Zendrel already started!", 0, true);
        answer = QUIHelper::showMessageBoxQuestion("Confirm", "Restart?");
        QUIHelper::showTipBox2("Tips", "Done", false, true, 5);
    });
    // The observer holds a reference to the local list, so it must be removed before the list goes
    // out of scope. Test mode goes off too, since other tests need real boxes.
    QUIHelper::setMessageBoxObserver(nullptr);
    QUIHelper::setMessageBoxTestMode(false, QMessageBox::Yes);
    EXPECT_EQ(answer, int(QMessageBox::No));
    EXPECT_EQ(out, "msgbox warning: Alert: Zendrel already started!\n"
                   "msgbox question: Confirm: Restart?\n"
                   "tipbox: Tips: Done\n");
    EXPECT_EQ(seen, QStringList({"msgbox warning: Alert: Zendrel already started!", "msgbox question: Confirm: Restart?",
                                 "tipbox: Tips: Done"}));
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
}

TEST(QUIHelperTest, TipBoxClosesAndDeletesItself)
{
    QUIHelper::showTipBox2("Tips", "saved", false, true, 1);
    QWidget *tip = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("QUITipBox") && w->isVisible())
            tip = w;
    // The pointer is only good until the tip deletes itself, hence the QPointer below, which turns
    // null on destruction. qWaitFor keeps the event loop running so that the closing timer and the
    // deletion can happen.
    ASSERT_NE(tip, nullptr);
    QPointer<QWidget> guard(tip);
    EXPECT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 5000));
}

TEST(QUIHelperTest, LoadingMovieCoversItsParentUntilHidden)
{
    QWidget preview;
    preview.resize(400, 300);
    preview.show();
    QUIHelper::showLoadingMovie(100, QColor("#f5252c"), 10, 1, 20, &preview, false);
    QWidget *movie = preview.findChild<QWidget *>(QStringLiteral("QUILoadingMovie"));
    ASSERT_NE(movie, nullptr);
    EXPECT_TRUE(movie->isVisible());
    // The overlay's geometry is in its parent's coordinates, so covering the parent means matching
    // its rect(). Mouse events pass through to what lies beneath.
    EXPECT_EQ(movie->geometry(), preview.rect());
    EXPECT_TRUE(movie->testAttribute(Qt::WA_TransparentForMouseEvents));
    preview.resize(500, 350);
    // No events are processed between the resize and this check, so the overlay has to follow its
    // parent immediately.
    EXPECT_EQ(movie->geometry(), preview.rect());
    // A second call replaces the first.
    QUIHelper::showLoadingMovie(100, QColor("#f5252c"), 10, 1, 20, &preview, true);
    // Hidden children would be counted as well, so a size of 1 shows that the first overlay has
    // left the parent, not merely been hidden.
    EXPECT_EQ(preview.findChildren<QWidget *>(QStringLiteral("QUILoadingMovie")).size(), 1);
    QUIHelper::hideLoadingMovie();
    EXPECT_EQ(preview.findChild<QWidget *>(QStringLiteral("QUILoadingMovie")), nullptr);
    QUIHelper::hideLoadingMovie(); // nothing left: harmless
}

TEST(QUIHelperTest, ChineseCatalogueTranslatesTheToolkit)
{
    QTranslator zh;
    ASSERT_TRUE(zh.load(QStringLiteral(":/language/torvik_zh_CN.qm")));
    EXPECT_EQ(zh.translate("QUIMessageBox", "OK"), QStringLiteral("确定"));
    EXPECT_EQ(zh.translate("QUIMessageBox", "Cancel"), QStringLiteral("取消"));
    QTranslator en;
    ASSERT_TRUE(en.load(QStringLiteral(":/language/torvik_en_CN.qm")));
    // The English catalogue must load but holds no entries, so the source texts are shown as they
    // are.
    EXPECT_TRUE(en.isEmpty());
}

TEST(QUIHelperTest, SvgIconIsDrawnFromAFile)
{
    QTemporaryDir tmp;
    QFile svg(tmp.filePath("x.svg"));
    ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
    svg.write("<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><rect width='16' height='16' fill='red'/></svg>");
    svg.close();
    QPushButton button;
    QUIHelper::setSvgIcon(&button, svg.fileName());
    EXPECT_FALSE(button.icon().isNull());
    // A file that cannot be found must clear the icon set before, not leave the old one on the
    // button.
    QUIHelper::setSvgIcon(&button, tmp.filePath("missing.svg"));
    EXPECT_TRUE(button.icon().isNull());
}

} // namespace

namespace {

TEST(QUIHelperTest, FrameIsCentredOverTheBaseForm)
{
    QWidget base;
    base.setGeometry(200, 150, 800, 600);
    base.show();
    QWidget form;
    form.resize(300, 200);
    QUIHelper::centerBaseForm = &base;
    QUIHelper::setFormInCenter(&form);
    QUIHelper::centerBaseForm = nullptr;
    const QPoint baseCentre = base.mapToGlobal(base.rect().center());
    // With the requested geometry the base centre is (200 + 399, 150 + 299) = (599, 449). A 300 by
    // 200 form at (450, 350) has the same centre; two pixels are allowed for rounding.
    EXPECT_LE((form.geometry().center() - baseCentre).manhattanLength(), 2);
}

// A form that was the base and is gone leaves boxes without a parent and
// forms centred on the screen.
TEST(QUIHelperTest, ABaseFormThatIsGoneIsNeitherParentNorCentre)
{
    auto *base = new QWidget;
    base->setGeometry(0, 0, 300, 200);
    base->show();
    QUIHelper::centerBaseForm = base;
    delete base;
    // Deleting the form must clear the shared pointer by itself, as nothing here resets it.
    EXPECT_EQ(QUIHelper::centerBaseForm, nullptr);

    QWidget form;
    form.resize(120, 80);
    QUIHelper::setFormInCenter(&form);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((form.geometry().center() - screen.center()).manhattanLength(), 2);

    // Starts non-null on purpose: the final check for null can pass only if the timer ran and
    // found a modal box.
    QWidget *boxParent = &form;
    // Queued ahead of the clicker, so the parent is read while the box is still open.
    QTimer::singleShot(0, [&boxParent] {
        if (auto *box = QApplication::activeModalWidget())
            boxParent = box->parentWidget();
    });
    clickWhenShown("btnOk");
    QUIHelper::showMessageBoxWarning("Alert", "The base is gone.", 0, true);
    EXPECT_EQ(boxParent, nullptr);
}

TEST(QUIHelperTest, FramelessFormFlags)
{
    const struct { bool tool, top, menu; } cases[] = {{false, false, true}, {true, true, false}};
    for (const auto &c : cases) {
        QWidget form;
        QUIHelper::setFramelessForm(&form, c.tool, c.top, c.menu, false);
        const Qt::WindowFlags f = form.windowFlags();
        EXPECT_TRUE(f & Qt::FramelessWindowHint);
        // Qt::Tool is made of several bits, some shared with other window types, so the masked
        // type is compared as a whole instead of testing single bits.
        EXPECT_EQ((f & Qt::WindowType_Mask) == Qt::Tool, c.tool);
        EXPECT_EQ(bool(f & Qt::WindowStaysOnTopHint), c.top);
        if (c.menu)
            EXPECT_TRUE(f & Qt::WindowSystemMenuHint);
    }
}

} // namespace
