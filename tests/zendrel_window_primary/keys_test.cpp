// The keyboard: Up, Down and Space step through the shown primary tests and
// run the one they land on; the hot keys click their buttons.
#include "primary_fixture.h"

#include "FrmPreview.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

namespace {

class PrimaryKeys : public PrimaryTest
{
protected:
    // The window shown and active, filtering the application's events as the
    // program installs it, with a current camera and the given primary tests on.
    FrmZendrel *activeWindow(const QVector<int> &shown)
    {
        for (int col = 0; col < PrimaryTestCount; ++col)
            AppConfig::TestItemMatrix[0][col] = shown.contains(col);
        FrmZendrel *w = makeWindow();
        qApp->installEventFilter(w);
        w->show();
        QApplication::setActiveWindow(w);
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        setCurrentDevice(wintest::unregisteredDevice(QStringLiteral("KEYS-1")));
        sent.clear();
        return w;
    }
    // A key press as the application's filter sees it; whether the window kept it.
    bool press(int key)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        return static_cast<QObject *>(window.get())->eventFilter(window.get(), &event);
    }
    int selection() { return FrmZendrelProbe::primaryIndex(*window); }
    QPushButton *button(int id) { return FrmZendrelProbe::primaryButtons(*window)[id]; }
};

TEST_F(PrimaryKeys, StepAndRunTheShownTests)
{
    struct Step { int key; const char *runs; int selected; };
    const QVector<int> all = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    // From no selection Down runs the first, Up the last; both wrap.
    const Step down[] = {{Qt::Key_Down, "SPEAKER", 0}, {Qt::Key_Space, "MIC", 1}, {Qt::Key_Up, "SPEAKER", 0},
                         {Qt::Key_Up, "SENSOR", 8}, {Qt::Key_Down, "SPEAKER", 0}};
    activeWindow(all);
    for (const Step &s : down) {
        sent.clear();
        EXPECT_TRUE(press(s.key));
        EXPECT_EQ(tests(), QStringList{s.runs}) << s.runs;
        EXPECT_EQ(selection(), s.selected);
        EXPECT_TRUE(button(s.selected)->isChecked());
    }
    // Up from none lands on the last.
    FrmZendrelProbe::primaryIndex(*window) = -1;
    sent.clear();
    EXPECT_TRUE(press(Qt::Key_Up));
    EXPECT_EQ(tests(), QStringList{"SENSOR"});
}

TEST_F(PrimaryKeys, KeysReachTheWindowThroughTheApplication)
{
    FrmZendrel *w = activeWindow({0, 1, 2});
    QTest::keyClick(w, Qt::Key_Down);
    QTest::keyClick(w, Qt::Key_Space);
    EXPECT_EQ(tests(), QStringList({"SPEAKER", "MIC"}));
}

TEST_F(PrimaryKeys, DisabledButtonsAreSkipped)
{
    activeWindow({0, 1, 2});
    button(1)->setEnabled(false);
    EXPECT_TRUE(press(Qt::Key_Down));
    EXPECT_TRUE(press(Qt::Key_Down));
    EXPECT_EQ(tests(), QStringList({"SPEAKER", "WHITE"}));
    // Nothing enabled: the key is kept, nothing runs.
    for (int id : {0, 2})
        button(id)->setEnabled(false);
    sent.clear();
    EXPECT_TRUE(press(Qt::Key_Down));
    EXPECT_TRUE(tests().isEmpty());
}

TEST_F(PrimaryKeys, OneShownButtonKeepsTheKeysAndRunsNothing)
{
    activeWindow({4});
    for (int key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Space})
        EXPECT_TRUE(press(key)) << key;
    EXPECT_TRUE(tests().isEmpty());
    EXPECT_EQ(selection(), -1);
}

TEST_F(PrimaryKeys, TheActivePreviewTakesTheKeysAsTheWindowDoes)
{
    FrmZendrel *w = activeWindow({0, 1, 2});
    FrmPreview *preview = FrmZendrelProbe::preview(*w);
    ASSERT_NE(preview, nullptr);
    preview->showFullScreen();
    ASSERT_TRUE(preview->isWindow());
    QApplication::setActiveWindow(preview);
    ASSERT_TRUE(QTest::qWaitForWindowActive(preview));
    EXPECT_TRUE(press(Qt::Key_Up));
    EXPECT_EQ(tests(), QStringList{"WHITE"});
    EXPECT_EQ(selection(), 2);
}

TEST_F(PrimaryKeys, KeysPassOnToAnOpenMenuOrList)
{
    FrmZendrel *w = activeWindow({0, 1, 2});
    QPushButton *more = w->findChild<QPushButton *>(QStringLiteral("btnMenuMore"));
    ASSERT_TRUE(more && more->menu());
    std::vector<std::pair<QString, std::function<void()>>> popups = {
        {QStringLiteral("menu"), [more] { more->menu()->popup(more->mapToGlobal(QPoint(0, more->height()))); }}};
    for (const char *name : {"comboDevType", "comboNetIterface", "comboAddPresetPos", "comboDelPresetPos",
                             "comboCallPresetPos"}) {
        QComboBox *combo = w->findChild<QComboBox *>(QLatin1String(name));
        ASSERT_NE(combo, nullptr) << name;
        // The test's namespace has no network card; an empty list opens nothing.
        if (combo->count() == 0)
            combo->addItems({QStringLiteral("192.0.2.1"), QStringLiteral("192.0.2.2")});
        popups.push_back({QLatin1String(name), [combo] { combo->showPopup(); }});
    }
    for (const auto &popup : popups) {
        popup.second();
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }))
            << popup.first.toStdString();
        for (int key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Space})
            EXPECT_FALSE(press(key)) << popup.first.toStdString() << " key " << key;
        QApplication::activePopupWidget()->close();
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
    }
    EXPECT_TRUE(tests().isEmpty()) << tests().join(", ").toStdString();
    EXPECT_EQ(selection(), -1);
    // Closed, the keys are the window's again.
    QApplication::setActiveWindow(w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    EXPECT_TRUE(press(Qt::Key_Down));
    EXPECT_EQ(tests(), QStringList{"SPEAKER"});
}

TEST_F(PrimaryKeys, KeysPassOnWhileADialogIsActiveOrTheWindowIsBusy)
{
    FrmZendrel *w = activeWindow({0, 1, 2});
    QDialog dialog;
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_FALSE(press(Qt::Key_Down));
    dialog.hide();
    QApplication::setActiveWindow(w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    FrmZendrelProbe::uiEnabled(*w) = false;
    EXPECT_FALSE(press(Qt::Key_Down));
    EXPECT_TRUE(tests().isEmpty());
    FrmZendrelProbe::uiEnabled(*w) = true;
    EXPECT_TRUE(press(Qt::Key_Down));
    EXPECT_EQ(tests(), QStringList{"SPEAKER"});
}

TEST_F(PrimaryKeys, HotKeysOfHiddenOrDisabledButtonsDoNothing)
{
    // Sync time and print on, SD format and factory reset off.
    const bool manualOn[4] = {true, false, false, true};
    for (int k = 0; k < 4; ++k)
        AppConfig::TestItemMatrix[0][SyncTime + k] = manualOn[k];
    activeWindow({0, 1, 2, 3, 4, 5});
    const QVector<QPushButton *> manual = FrmZendrelProbe::manualButtons(*window);
    ASSERT_EQ(manual.size(), 4);
    std::vector<std::unique_ptr<QSignalSpy>> clicks;
    for (QPushButton *b : manual)
        clicks.push_back(std::make_unique<QSignalSpy>(b, &QPushButton::clicked));

    for (Qt::Key key : {Qt::Key_E, Qt::Key_D, Qt::Key_C, Qt::Key_I, Qt::Key_O})
        QTest::keyClick(window.get(), key);
    EXPECT_TRUE(tests().isEmpty()) << tests().join(", ").toStdString();
    for (const auto &spy : clicks)
        EXPECT_EQ(spy->count(), 0);

    // The keys of shown and enabled buttons click them.
    QTest::keyClick(window.get(), Qt::Key_X);
    EXPECT_EQ(tests(), QStringList{"DAY"});
    EXPECT_TRUE(button(5)->isChecked());
    QTest::keyClick(window.get(), Qt::Key_U);
    QTest::keyClick(window.get(), Qt::Key_P);
    const int expected[4] = {1, 0, 0, 1};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(clicks[k]->count(), expected[k]) << k;
}

TEST_F(PrimaryKeys, AClickMovesTheSelection)
{
    activeWindow({0, 1, 2, 3});
    QTest::mouseClick(button(1), Qt::LeftButton);
    EXPECT_EQ(selection(), 1);
    EXPECT_TRUE(press(Qt::Key_Down));
    EXPECT_EQ(tests(), QStringList({"MIC", "WHITE"}));
}

TEST_F(PrimaryKeys, WithoutACameraNothingIsSent)
{
    FrmZendrel *w = activeWindow({0, 1, 2});
    setCurrentDevice({});
    QTest::mouseClick(button(2), Qt::LeftButton);
    EXPECT_TRUE(tests().isEmpty());
    EXPECT_EQ(selection(), -1);
    EXPECT_TRUE(log.has("Warning (frmzdr) primary test dev is null")) << log.all().toStdString();
    Q_UNUSED(w);
}

} // namespace
