// The toolkit's frame and warning box under the station's style sheet, saved
// as pictures in <build>/screens for a person to look at. Under Xvfb
// (QT_QPA_PLATFORM=xcb) the whole screen is saved as well.
#include "AppInit.h"
#include "QUIHelper.h"
#include "QUIWidget.h"
#include "ToggleSwitch.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

namespace {

QString screensDir()
{
    const QString dir = qEnvironmentVariable("ZD_BINARY_DIR", QDir::currentPath()) + QStringLiteral("/screens");
    // mkpath() also succeeds when the folder is already there, so each picture can ask for the
    // path anew.
    QDir().mkpath(dir);
    return dir;
}

// Gives back a form without a parent, which the caller has to hand on to an owner. The "form" and
// "class" properties are set before the form is shown, because style sheet selectors on properties
// are not evaluated again by themselves when a property changes later.
QWidget *settingsForm()
{
    auto *form = new QWidget;
    form->setProperty("form", QStringLiteral("context"));
    auto *grid = new QFormLayout;
    grid->addRow(new QLabel(QStringLiteral("Reconnect interval")), new QLineEdit(QStringLiteral("30")));
    auto *stream = new QComboBox;
    stream->addItems({QStringLiteral("Main stream"), QStringLiteral("Sub stream")});
    grid->addRow(new QLabel(QStringLiteral("Live stream")), stream);
    auto *sync = new ToggleSwitch;
    sync->setChecked(true);
    grid->addRow(new QLabel(QStringLiteral("Sync System Time")), sync);
    grid->addRow(new QLabel(QStringLiteral("Enable Broadcast Search")), new ToggleSwitch);
    auto *check = new QCheckBox(QStringLiteral("Enable Check"));
    check->setChecked(true);
    grid->addRow(QString(), check);
    auto *tips = new QLabel(QStringLiteral("Password is too short"));
    tips->setProperty("class", QStringLiteral("danger"));
    grid->addRow(QString(), tips);
    auto *link = new QLabel(QStringLiteral("Check for Updates"));
    // The trailing space is part of the value: a selector that asks for an exact match compares
    // the whole string.
    link->setProperty("class", QStringLiteral("clickable "));
    grid->addRow(QString(), link);
    auto *ok = new QPushButton(QStringLiteral("OK"));
    ok->setProperty("class", QStringLiteral("important"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(new QPushButton(QStringLiteral("CANCEL")));
    auto *outer = new QVBoxLayout(form);
    outer->setContentsMargins(30, 20, 30, 20);
    // The rows' widgets have no parent until their layout joins the form's own; from then on the
    // form owns them.
    outer->addLayout(grid);
    outer->addLayout(buttons);
    return form;
}

TEST(ScreenshotTest, StyledFrameAndWarningBox)
{
    AppInit::initResources();
    QFile css(QStringLiteral(":/zendrel.css"));
    ASSERT_TRUE(css.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromLatin1(css.readAll()));

    QUIWidget frame;
    frame.setMainWidget(settingsForm());
    QUIWidgetData data;
    data.title = QStringLiteral("Settings");
    frame.setWidgetData(data);
    frame.move(100, 100);
    frame.show();
    // The call has to return while the box is still open, as the box is looked up and pictured
    // next.
    QUIHelper::showMessageBoxWarning(QStringLiteral("Alert"), QStringLiteral("Zendrel already started!"), 0, false);
    QWidget *box = nullptr;
    // The box is found by its object name among the top-level windows, and a hidden one of that
    // name is passed over.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("QUIMessageBox") && w->isVisible())
            box = w;
    ASSERT_NE(box, nullptr);
    box->move(600, 160);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    // An exposed window may still have events to handle, so the loop runs a little longer before
    // the pictures are taken.
    QTest::qWait(200);

    const QImage frameImage = frame.grab().toImage();
    const QImage boxImage = box->grab().toImage();
    ASSERT_TRUE(frameImage.save(screensDir() + QStringLiteral("/quiwidget-frame.png")));
    ASSERT_TRUE(boxImage.save(screensDir() + QStringLiteral("/warning-box.png")));
    // The dark theme is in force: the body background and the title bar colour.
    EXPECT_EQ(frameImage.pixelColor(frameImage.width() - 5, frameImage.height() - 5), QColor("#0d1421"));
    // Both colours must match exactly at one pixel. In a picture of 400 x 300 the points are (395,
    // 295) and (200, 3); the first lies clear of the controls, as the form keeps margins of 30 at
    // the right and 20 at the bottom.
    EXPECT_EQ(frameImage.pixelColor(frameImage.width() / 2, 3), QColor("#16213a"));
    // Unlike grab(), which renders a widget by itself, this copies what the screen shows, so it is
    // done only on xcb; a failed save does not fail the test.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        QGuiApplication::primaryScreen()->grabWindow(0).save(screensDir() + QStringLiteral("/screen.png"));
    // The frame goes with its scope, but the box was made inside the helper and would stay open.
    box->close();
}

} // namespace
