// The keyboard: Up, Down and Space step through the shown primary tests and
// run the one they land on; the hot keys click their buttons.
#include "primary_fixture.h"

#include "FrmPreview.h"
#include "key_presses.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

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

    struct Popup
    {
        QString name;
        std::function<void()> open;
        QWidget *keysTo; // where the keys go while it is open
    };
    // The window's menu and its five lists, each with an entry to move to.
    std::vector<Popup> windowPopups(FrmZendrel *w)
    {
        std::vector<Popup> popups;
        QPushButton *more = w->findChild<QPushButton *>(QStringLiteral("btnMenuMore"));
        EXPECT_TRUE(more && more->menu());
        if (!more || !more->menu())
            return popups;
        popups.push_back({QStringLiteral("menu"),
                          [more] { more->menu()->popup(more->mapToGlobal(QPoint(0, more->height()))); },
                          more->menu()});
        for (const char *name : {"comboDevType", "comboNetIterface", "comboAddPresetPos", "comboDelPresetPos",
                                 "comboCallPresetPos"}) {
            QComboBox *combo = w->findChild<QComboBox *>(QLatin1String(name));
            EXPECT_NE(combo, nullptr) << name;
            if (!combo)
                continue;
            // The test's namespace has no network card; an empty list opens nothing.
            if (combo->count() == 0)
                combo->addItems({QStringLiteral("192.0.2.1"), QStringLiteral("192.0.2.2")});
            popups.push_back({QLatin1String(name), [combo] { combo->showPopup(); }, combo->view()});
        }
        return popups;
    }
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
    for (const Popup &popup : windowPopups(w)) {
        popup.open();
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }))
            << popup.name.toStdString();
        for (int key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Space})
            EXPECT_FALSE(press(key)) << popup.name.toStdString() << " key " << key;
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

// Every hot key's letter, primary and manual.
const Qt::Key kHotKeys[] = {Qt::Key_Q, Qt::Key_A, Qt::Key_Z, Qt::Key_W, Qt::Key_S, Qt::Key_X, Qt::Key_E,
                            Qt::Key_D, Qt::Key_C, Qt::Key_U, Qt::Key_I, Qt::Key_O, Qt::Key_P};

QList<int> allHotKeys()
{
    return QList<int>(std::begin(kHotKeys), std::end(kHotKeys));
}

class PrimaryHotKeys : public PrimaryKeys
{
protected:
    void SetUp() override
    {
        PrimaryKeys::SetUp();
        for (int col = 0; col < AppConfig::MatrixColumns; ++col)
            AppConfig::TestItemMatrix[0][col] = true;
    }
    // Which of the window's test buttons are checked.
    QVector<bool> checkedButtons()
    {
        QVector<bool> checked;
        for (QPushButton *b : FrmZendrelProbe::primaryButtons(*window) + FrmZendrelProbe::manualButtons(*window))
            checked << b->isChecked();
        return checked;
    }
    // Every hot key's letter typed into `keysTo` as the operator would: each
    // reaches it, and none runs a test or changes a button of the window.
    void expectLettersGoTo(QWidget *keysTo, const std::string &where)
    {
        const QVector<bool> before = checkedButtons();
        KeyPresses seen(keysTo);
        for (Qt::Key key : kHotKeys)
            QTest::keyClick(keysTo, key);
        EXPECT_EQ(seen.keys, allHotKeys()) << where;
        EXPECT_TRUE(tests().isEmpty()) << where << ": " << tests().join(", ").toStdString();
        EXPECT_EQ(checkedButtons(), before) << where;
    }
};

// A letter while a menu, an open list or a dialog has the keyboard goes to it
// and never to a camera (a stray O would factory-reset it).
TEST_F(PrimaryHotKeys, LettersGoToAnOpenMenuListOrDialog)
{
    FrmZendrel *w = activeWindow({0, 1, 2, 3, 4, 5, 6, 7, 8});
    for (const Popup &popup : windowPopups(w)) {
        popup.open();
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }))
            << popup.name.toStdString();
        expectLettersGoTo(popup.keysTo, popup.name.toStdString());
        while (QWidget *open = QApplication::activePopupWidget())
            open->close();
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
    }

    // The settings dialog, as its button opens it: a list open, then a line edit focused.
    bool ranInside = false;
    QTimer::singleShot(0, w, [&] {
        ranInside = true;
        QWidget *dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        auto *types = dialog->findChild<QComboBox *>(QStringLiteral("comboDeviceType"));
        auto *version = dialog->findChild<QLineEdit *>(QStringLiteral("lEditVersion"));
        ASSERT_TRUE(types && version);
        types->showPopup();
        EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }));
        // The list's own first-letter jump works.
        QTest::keyClick(types->view(), Qt::Key_W);
        EXPECT_EQ(types->view()->currentIndex().data().toString(), QStringLiteral("WLAN"));
        expectLettersGoTo(types->view(), "settings list");
        while (QWidget *open = QApplication::activePopupWidget())
            open->close();
        auto *tabs = dialog->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
        ASSERT_NE(tabs, nullptr);
        tabs->setCurrentWidget(tabs->findChild<QWidget *>(QStringLiteral("tabTestSettings")));
        version->clear();
        version->setFocus();
        EXPECT_TRUE(QTest::qWaitFor([version] { return version->hasFocus(); }));
        expectLettersGoTo(version, "settings line edit");
        EXPECT_EQ(version->text(), QStringLiteral("qazwsxedcuiop"));
        dialog->close();
    });
    w->on_btnMenuSettings_clicked();
    EXPECT_TRUE(ranInside);

    // Nothing open and the window active: the letters are hot keys again.
    QApplication::setActiveWindow(w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    sent.clear();
    QTest::keyClick(w, Qt::Key_W);
    EXPECT_EQ(tests(), QStringList{"INFRARED"});
    sent.clear();
    QTest::keyClick(w, Qt::Key_U);
    EXPECT_EQ(tests(), QStringList{"SYNC"});
}

// The preview's own full screen takes the hot keys as the window does.
TEST_F(PrimaryHotKeys, TheFullScreenPreviewTakesTheLetters)
{
    FrmZendrel *w = activeWindow({0, 1, 2, 3, 4, 5, 6, 7, 8});
    FrmPreview *preview = FrmZendrelProbe::preview(*w);
    preview->showFullScreen();
    ASSERT_TRUE(preview->isWindow());
    QApplication::setActiveWindow(preview);
    ASSERT_TRUE(QTest::qWaitForWindowActive(preview));
    QTest::keyClick(preview, Qt::Key_Q);
    EXPECT_EQ(tests(), QStringList{"SPEAKER"});
    preview->showNormal();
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
