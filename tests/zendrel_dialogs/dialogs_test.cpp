// The dialog frame and the about, login and mismatch dialogs.
#include "AppConfig.h"
#include "FrmAbout.h"
#include "FrmClass.h"
#include "FrmDevLogin.h"
#include "FrmMismatch.h"
#include "UpdateService.h"

#include <QApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>

// Stands in for the update service: records what is asked of it by name.
class RecordingUpdateService : public QObject
{
    Q_OBJECT
public:
    QStringList calls;
    // Q_INVOKABLE puts the method in the meta-object, where a call by name looks it up; without it
    // such a call would find nothing and the list would stay empty.
    Q_INVOKABLE void queryLastestVersion() { calls << "queryLastestVersion"; }
};

// Receives the URLs the dialogs open.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // setUrlHandler() is given this slot's name as text, so renaming the slot means changing that
    // string too; the compiler does not connect the two.
    void open(const QUrl &url) { urls << url; }
};

namespace {

// Looks the widget up by object name among all descendants. An ASSERT cannot be used in a function
// that returns a value, so a missing or differently typed widget is reported by name and null goes
// back to the caller.
template <typename T>
T *child(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

class Dialogs : public ::testing::Test
{
protected:
    RecordingUpdateService service;
    void SetUp() override
    {
        // The settings are static and shared by every test in the process, so values written by an
        // earlier test must not carry over.
        AppConfig::resetToStartValues();
        setUpdateService(&service);
    }
    // The recorder is a member of the fixture, so it has to be unregistered before the fixture is
    // destroyed.
    void TearDown() override { setUpdateService(nullptr); }
};

TEST_F(Dialogs, FrameReturnsTheDialogsResultAndOwnsIt)
{
    struct Case { bool accept; int result; };
    for (const Case &c : {Case{true, 1}, Case{false, 0}}) {
        // A QPointer turns null when its object is destroyed, which lets the test look at the
        // dialog after the frame that held it is gone.
        QPointer<FrmDevLogin> inner;
        {
            FrmClass<FrmDevLogin> frm(nullptr);
            QUIWidgetData data;
            data.title = "Device Login";
            frm.setWidgetData(data);
            inner = frm.dialog;
            EXPECT_EQ(frm.dialog->property("form").toString(), "context");
            EXPECT_TRUE(frm.dialog->testAttribute(Qt::WA_DeleteOnClose));
            // exec() blocks in an event loop of its own, so the input is queued beforehand: the
            // zero timer fires once that loop runs, types the password and clicks the button that
            // ends it.
            QTimer::singleShot(0, [&] {
                child<QLineEdit>(frm.dialog, "ledPassword")->setText("pw-for-the-frame");
                child<QPushButton>(frm.dialog, c.accept ? "btnOK" : "btnCancel")->click();
            });
            EXPECT_EQ(frm.exec(), c.result);
            // The dialog has WA_DeleteOnClose set, yet it must outlive its closing here: callers
            // read the fields after exec() returns.
            ASSERT_FALSE(inner.isNull()) << "readable after exec()";
            EXPECT_EQ(child<QLineEdit>(frm.dialog, "ledPassword")->text(), "pw-for-the-frame");
        }
        // Objects released with deleteLater() go only when their DeferredDelete event is
        // delivered. No event loop runs at this point, so the events are sent by hand, for all
        // receivers.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(inner.isNull()) << "gone with the frame";
    }
}

TEST_F(Dialogs, LoginTable)
{
    AppConfig::DevUserName = "admin";
    AppConfig::DevPassword = "old-pass";
    FrmDevLogin d;
    auto *user = child<QLineEdit>(&d, "ledUsername");
    auto *pass = child<QLineEdit>(&d, "ledPassword");
    auto *tips = child<QLabel>(&d, "labTips");
    EXPECT_FALSE(user->isEnabled());
    EXPECT_EQ(user->text(), "admin");
    EXPECT_EQ(pass->echoMode(), QLineEdit::Password);

    pass->clear();
    child<QPushButton>(&d, "btnOK")->click();
    EXPECT_EQ(tips->text(), "PasswordEmpty!");
    EXPECT_EQ(d.result(), 0) << "stays open";
    EXPECT_EQ(AppConfig::DevPassword, "old-pass");

    QTest::keyClicks(pass, "a");
    EXPECT_TRUE(tips->text().isEmpty()) << "typing clears the tip";

    pass->clear();
    QTest::keyClicks(pass, "ab");
    // The character has no key code to click, so the event carries key 0 and the character as its
    // text.
    QKeyEvent han(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("密"));
    QApplication::sendEvent(pass, &han);
    QTest::keyClicks(pass, "c");
    EXPECT_EQ(pass->text(), "abc") << "non-ASCII refused as typed";
    pass->clear();
    // insert() makes one edit of the whole text, so one bad character refuses all of it, whereas
    // above the letters typed around the bad one stayed.
    pass->insert(QString::fromUtf8("ab密c")); // pasted
    EXPECT_EQ(pass->text(), "") << "a pasted text with a non-ASCII character is refused whole";
    pass->clear();
    // 32 characters are typed and 31 stay, so 31 is the longest password the field takes.
    QTest::keyClicks(pass, QString(32, 'x'));
    EXPECT_EQ(pass->text().size(), 31);

    // An unchanged password still rewrites both values and is accepted.
    pass->setText("old-pass");
    // Changed after the dialog was built, so the "admin" expected below can only come from a write
    // by the dialog, which still shows that name.
    AppConfig::DevUserName = "changed-elsewhere";
    child<QPushButton>(&d, "btnOK")->click();
    EXPECT_EQ(d.result(), 1);
    EXPECT_EQ(AppConfig::DevUserName, "admin");
    EXPECT_EQ(AppConfig::DevPassword, "old-pass");
}

TEST_F(Dialogs, LinksActOnALeftPressOnly)
{
    AppConfig::AppVersion = "V2.0.0.60";
    AppConfig::LicensePath = "/opt/zendrel/Open Source Software Licenses";
    UrlRecorder recorder;
    // Sends file URLs to the recorder instead of a desktop program. The handler is global and
    // points at a local object, so it is unset again further down.
    QDesktopServices::setUrlHandler("file", &recorder, "open");

    FrmAbout about;
    EXPECT_EQ(child<QLabel>(&about, "labelVersion")->text(), "Version: V2.0.0.60");
    auto *upgrade = child<QLabel>(&about, "labelCheckUpgrade");
    EXPECT_EQ(upgrade->property("class").toString(), "clickable ");
    about.show();
    // Neither a right press nor a left release may act. Events are processed before the check so
    // that a queued call would have shown up in the list.
    QTest::mousePress(upgrade, Qt::RightButton);
    QTest::mouseRelease(upgrade, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(service.calls.isEmpty());
    EXPECT_TRUE(about.isVisible());
    QTest::mousePress(upgrade, Qt::LeftButton);
    // The call may arrive through the event loop after the press returns, so the count is polled
    // for up to five seconds.
    QTRY_COMPARE_WITH_TIMEOUT(service.calls.size(), 1, 5000);
    EXPECT_EQ(service.calls, QStringList{"queryLastestVersion"});
    EXPECT_EQ(about.result(), 1);
    EXPECT_FALSE(about.isVisible());

    FrmAbout licence;
    licence.show();
    QTest::mousePress(child<QLabel>(&licence, "labelOPSSL"), Qt::LeftButton);
    ASSERT_EQ(recorder.urls.size(), 1);
    // The path has spaces in it: the URL must be built as a local file, and turning it back must
    // give the same path.
    EXPECT_EQ(recorder.urls[0], QUrl::fromLocalFile(AppConfig::LicensePath));
    EXPECT_EQ(recorder.urls[0].toLocalFile(), AppConfig::LicensePath);
    EXPECT_EQ(licence.result(), 1);
    QDesktopServices::unsetUrlHandler("file");

    FrmMismatch mismatch;
    mismatch.show();
    auto *link = child<QLabel>(&mismatch, "labelCheckUpgrade");
    QTest::mousePress(link, Qt::MiddleButton);
    QCoreApplication::processEvents();
    // The one call is the about dialog's from above; both dialogs report to the same recorder, so
    // the left press below makes it two.
    EXPECT_EQ(service.calls.size(), 1);
    QTest::mousePress(link, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(service.calls.size(), 2, 5000);
    EXPECT_EQ(mismatch.result(), 1);
}

// The link sits in the middle under the notice, at the frame's width in
// Chinese and at the form's own.
TEST_F(Dialogs, TheMismatchLinkIsCentred)
{
    for (const int width : {450, 624, 900}) {
        FrmMismatch mismatch;
        mismatch.setFixedWidth(width);
        mismatch.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&mismatch));
        auto *link = child<QLabel>(&mismatch, "labelCheckUpgrade");
        // A label stretched across the dialog would have its centre in the middle wherever its
        // text stood, so the link must first be no wider than its text.
        EXPECT_EQ(link->width(), link->sizeHint().width()) << width;
        // QRect::center() rounds to whole pixels: a width of 450 spans 0 to 449 and gives 224, not
        // 224.5. One pixel of difference is therefore allowed.
        EXPECT_LE(std::abs(link->geometry().center().x() - mismatch.rect().center().x()), 1) << width;
    }
}

} // namespace

#include "dialogs_test.moc"
