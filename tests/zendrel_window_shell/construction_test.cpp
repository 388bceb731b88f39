// The window as it is built: the form's objects, the slots and the restored options.
#include "window_fixture.h"

#include "AppConfig.h"
#include "FrmPreview.h"
#include "ToggleSwitch.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QNetworkInterface>
#include <QProcess>
#include <QTableWidget>

namespace {

// Full-width colon and parentheses, given as code points. They resemble the ASCII marks but
// compare unequal to them, so a text typed with a plain colon would fail.
const QChar kColon(0xFF1A);
const QChar kOpen(0xFF08);
const QChar kClose(0xFF09);

// Appends the mark with no space between: fw("Device Type", kColon) is "Device Type" followed
// directly by U+FF1A.
QString fw(const char *text, QChar mark)
{
    return QString::fromLatin1(text) + mark;
}

// The text a person sees on an object: a button's or label's text, a group's title.
QString shownText(QObject *o)
{
    // Check boxes are abstract buttons as well and take this branch.
    if (auto *b = qobject_cast<QAbstractButton *>(o))
        return b->text();
    if (auto *l = qobject_cast<QLabel *>(o))
        return l->text();
    if (auto *g = qobject_cast<QGroupBox *>(o))
        return g->title();
    // Combo boxes, line edits, tables and plain widgets end here. A null QString equals an empty
    // one, so they match the {} in the table below.
    return QString();
}

// One expected row: the object name to look up, the exact class, and the text and tip it shows. {}
// stands for an empty string.
struct FormObject
{
    const char *name;
    const char *className;
    QString text;
    QString toolTip;
};

using WindowConstruction = WindowTest;

// Holds the form to a fixed list, since other code finds these objects by name. Renaming an
// object, changing its class or rewording a text has to be matched here.
TEST_F(WindowConstruction, EveryFormObjectWithItsClassTextAndTip)
{
    FrmZendrel *w = makeWindow();
    const QString title = QStringLiteral("Primary Test Items") + kOpen
                          + QStringLiteral("Tips: Up|Down|Space Key To Switch") + kClose;
    // For labels, buttons and group boxes an empty text is a real expectation, as with the
    // untitled groupBox. For combo boxes, line edits and tables it says nothing of the contents;
    // some of those are checked further down.
    const FormObject table[] = {
        {"widgetMain", "QWidget", {}, {}},
        {"titleBar", "QWidget", {}, {}},
        {"label_icon", "QLabel", {}, {}},
        {"label_title", "QLabel", "Zendrel V2.0.0.60", {}},
        {"widget_menu", "QWidget", {}, {}},
        {"btnMenuPrinter", "QPushButton", {}, "Printer Settings"},
        {"btnMenuSettings", "QPushButton", {}, "System Settings"},
        {"btnMenuMore", "QPushButton", {}, "About"},
        {"btnMenuMin", "QPushButton", {}, "Minimize"},
        {"btnMenuClose", "QPushButton", {}, "Close"},
        {"widgetCenter", "QWidget", {}, {}},
        {"verticalWidget", "QWidget", {}, {}},
        {"widgetBottom", "QWidget", {}, {}},
        {"grpBoxPrimaryTest", "QGroupBox", title, {}},
        {"groupBox_5", "QGroupBox", "Manual Setting Items", {}},
        {"btnSyncTime", "QPushButton", "Sync Time(U)", {}},
        {"btnFormatTFCard", "QPushButton", "TF Card Format(I)", {}},
        {"btnFactoryReset", "QPushButton", "Factory Reset(O)", {}},
        {"btnPrint", "QPushButton", "Print(P)", {}},
        {"groupBoxPtz", "QGroupBox", "Camera Pan Test", {}},
        {"btnPtzUp", "QPushButton", {}, "Up"},
        {"btnPtzLeft", "QPushButton", {}, "Left"},
        {"btnPtzReset", "QPushButton", {}, "Reset"},
        {"btnPtzRight", "QPushButton", {}, "Right"},
        {"btnPtzDown", "QPushButton", {}, "Down"},
        {"comboAddPresetPos", "QComboBox", {}, {}},
        {"btnAddPresetPos", "QPushButton", {}, "Add"},
        {"comboDelPresetPos", "QComboBox", {}, {}},
        {"btnDelPresetPos", "QPushButton", {}, "Delete"},
        {"comboCallPresetPos", "QComboBox", {}, {}},
        {"btnCallPresetPos", "QPushButton", {}, "Call"},
        {"btnZoomIncrease", "QPushButton", {}, "Zoom In"},
        {"btnZoomDecrease", "QPushButton", {}, "Zoom Out"},
        {"btnFocusIncrease", "QPushButton", {}, "Focus Forward"},
        {"btnFocusDecrease", "QPushButton", {}, "Focus Backward"},
        {"btnFocusLock", "QPushButton", {}, "Focus Lock"},
        {"widgetRight", "QWidget", {}, {}},
        {"groupBox", "QGroupBox", {}, {}},
        {"label_4", "QLabel", fw("Network Card Selection", kColon), {}},
        {"comboNetIterface", "QComboBox", {}, {}},
        {"btnExecute", "QPushButton", "Execute", {}},
        {"btnDevLogin", "QPushButton", "Device Login", {}},
        {"grpBoxPrimaryConfig", "QGroupBox", "Primary Configure Items", {}},
        {"label", "QLabel", "Auto Preview", {}},
        {"cbAutoPreview", "ToggleSwitch", {}, {}},
        {"label_DeviceType", "QLabel", fw("Device Type", kColon), {}},
        {"comboDevType", "QComboBox", {}, {}},
        {"cbAutoImportConfig", "QCheckBox", "Auto Import Config File", {}},
        {"label_6", "QLabel", fw("Config File", kColon), {}},
        {"lEditConfigFile", "QLineEdit", {}, {}},
        {"btnScanConfigFile", "QPushButton", {}, "Open File"},
        {"cbAutoImportCustom", "QCheckBox", "Auto Import Custom File", {}},
        {"label_7", "QLabel", fw("Custom File", kColon), {}},
        {"lEditCustomFile", "QLineEdit", {}, {}},
        {"btnScanCustomFile", "QPushButton", {}, "Open File"},
        {"groupBox_6", "QGroupBox", {}, {}},
        {"label_8", "QLabel", fw("Software Version", kColon), {}},
        {"lEditVersion", "QLineEdit", {}, {}},
        {"label_9", "QLabel", fw("SD Card Capacity", kColon), {}},
        {"lEditSDCardCap", "QLineEdit", {}, {}},
        {"btnSearch", "QPushButton", "Search", {}},
        {"tableWidget", "QTableWidget", {}, {}},
        {"tableWidgetLog", "QTableWidget", {}, {}},
    };
    for (const FormObject &row : table) {
        SCOPED_TRACE(row.name);
        auto *o = w->findChild<QWidget *>(QLatin1String(row.name));
        // The lines below use the pointer, so the first missing object ends the test; SCOPED_TRACE
        // gives its name.
        ASSERT_NE(o, nullptr);
        // The meta-object names the most derived class that has one of its own. cbAutoPreview must
        // therefore be a ToggleSwitch, and a base class would not do.
        EXPECT_STREQ(o->metaObject()->className(), row.className);
        EXPECT_EQ(shownText(o), row.text);
        EXPECT_EQ(o->toolTip(), row.toolTip);
    }
    EXPECT_EQ(w->objectName(), "FrmZendrelClass");
    EXPECT_EQ(w->windowTitle(), "Zendrel");
    for (const char *name : {"label_preset1", "label_preset2", "label_preset3"})
        EXPECT_EQ(child<QLabel>(name)->text(), "Preset Position");
    EXPECT_EQ(child<QWidget>("btnMenuClose")->property("class").toString(), "close");
    EXPECT_EQ(child<QWidget>("btnScanConfigFile")->property("class").toString(), "folder");
    EXPECT_EQ(child<QWidget>("btnScanCustomFile")->property("class").toString(), "folder");
    EXPECT_EQ(child<QWidget>("btnExecute")->property("hasExecute"), QVariant(false));
    // A button with NoFocus takes the keyboard focus neither by click nor by Tab. btnMenuMore is
    // the one title-bar button expected to differ.
    for (const char *name : {"btnMenuPrinter", "btnMenuSettings", "btnMenuMin", "btnMenuClose"})
        EXPECT_EQ(child<QWidget>(name)->focusPolicy(), Qt::NoFocus) << name;
    EXPECT_NE(child<QWidget>("btnMenuMore")->focusPolicy(), Qt::NoFocus);

    QStringList types;
    auto *devType = child<QComboBox>("comboDevType");
    for (int i = 0; i < devType->count(); ++i)
        types << devType->itemText(i);
    // The order counts as well as the texts, because a combo box is read by index: index 2 has to
    // be LAN+WLAN.
    EXPECT_EQ(types, QStringList({"LAN", "WLAN", "LAN+WLAN", "LAN+4G"}));
    for (const char *name : {"comboAddPresetPos", "comboDelPresetPos", "comboCallPresetPos"}) {
        auto *presets = child<QComboBox>(name);
        // Indexes start at 0 and the texts at 1, so the entry at index i reads i + 1, up to index
        // 255 with "256". The ASSERT keeps the two lookups in range.
        ASSERT_EQ(presets->count(), 256) << name;
        EXPECT_EQ(presets->itemText(0), "1");
        EXPECT_EQ(presets->itemText(255), "256");
    }
    for (const char *name : {"btnSyncTime", "btnFormatTFCard", "btnFactoryReset", "btnPrint"}) {
        auto *b = child<QAbstractButton>(name);
        // Together these let one button of the group stay down at a time;
        // ResetTestButtonsClearsEveryTestState relies on the same property.
        EXPECT_TRUE(b->isCheckable() && b->autoExclusive()) << name;
    }
    EXPECT_TRUE(child<QLineEdit>("lEditConfigFile")->isReadOnly());
    EXPECT_TRUE(child<QLineEdit>("lEditVersion")->isReadOnly());
}

// Covers what is set on the objects beyond their texts: the properties for styling, the table
// setup, the timers and the starting state.
TEST_F(WindowConstruction, StyleHooksTablesAndPreview)
{
    FrmZendrel *w = makeWindow();
    // "form" is read as a property by name. If it is not set, the value reads as an empty string
    // and the comparison fails, with the object's name in the message.
    for (const char *name : {"titleBar", "label_title", "btnMenuMin", "btnMenuSettings", "btnMenuPrinter",
                             "btnMenuClose", "btnMenuMore"})
        EXPECT_EQ(child<QWidget>(name)->property("form").toString(), "titleBar") << name;
    for (const char *name : {"widgetRight", "widgetBottom"})
        EXPECT_EQ(child<QWidget>(name)->property("form").toString(), "toolBar") << name;
    for (const char *name : {"tableWidget", "tableWidgetLog"})
        EXPECT_EQ(child<QWidget>(name)->property("form").toString(), "context") << name;

    auto *devices = child<QTableWidget>("tableWidget");
    // An ASSERT, since the loop below asks for four header items and uses each without a null
    // check.
    ASSERT_EQ(devices->columnCount(), 4);
    QStringList headers;
    for (int c = 0; c < 4; ++c)
        headers << devices->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers, QStringList({"NO", "IP Address", "SN", "Cloud ID"}));
    EXPECT_FALSE(devices->verticalHeader()->isVisible() && w->isVisible());
    EXPECT_EQ(devices->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(devices->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(devices->horizontalHeader()->stretchLastSection());

    auto *log = child<QTableWidget>("tableWidgetLog");
    // Two columns: a narrow one of 28 pixels, then the message text, which the viewer-limit test
    // reads from column 1.
    EXPECT_EQ(log->columnCount(), 2);
    EXPECT_EQ(log->selectionMode(), QAbstractItemView::NoSelection);
    EXPECT_EQ(log->columnWidth(0), 28);

    FrmPreview *preview = FrmZendrelProbe::preview(*w);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->parentWidget(), child<QWidget>("verticalWidget"));
    EXPECT_NE(FrmZendrelProbe::printerDialog(*w), nullptr);
    // Intervals are in milliseconds: the test timer ticks every 0.1 s, and the watchdog allows 20
    // s.
    EXPECT_EQ(FrmZendrelProbe::testTimer(*w)->interval(), 100);
    // Without a parent the timer is not deleted along with the window's child objects, so its
    // lifetime has to be managed apart from them.
    EXPECT_EQ(FrmZendrelProbe::testTimer(*w)->parent(), nullptr);
    EXPECT_EQ(FrmZendrelProbe::tfWatchdog(*w)->interval(), 20000);
    // Single shot: it fires once for each start and has to be started again for the next round.
    EXPECT_TRUE(FrmZendrelProbe::tfWatchdog(*w)->isSingleShot());
    EXPECT_TRUE(FrmZendrelProbe::uiEnabled(*w));
    EXPECT_EQ(FrmZendrelProbe::primaryIndex(*w), -1);
}

// The meta-object lists slots in the order the class declares them, so adding, removing, renaming
// or moving one fails here. A default argument would too, because moc adds a further entry of the
// same name for the shorter call.
TEST_F(WindowConstruction, FiftyNineSlotsInOrder)
{
    // The on_<object>_<signal> names do more than describe: a connection by name pairs
    // on_btnPrint_clicked with clicked of btnPrint, so a misspelt name leaves the button without
    // its slot.
    const char *const names[] = {
        "initForm", "initWidgets", "initMenus", "initSignalSlots", "initOthers", "on_btnMenuClose_clicked",
        "on_btnMenuMin_clicked", "on_btnMenuSettings_clicked", "on_btnMenuPrinter_clicked", "on_btnExecute_clicked",
        "on_btnSearch_clicked", "on_btnDevLogin_clicked", "on_btnSyncTime_clicked", "on_btnFormatTFCard_clicked",
        "on_btnFactoryReset_clicked", "on_btnPrint_clicked", "on_btnPtzUp_pressed", "on_btnPtzUp_released",
        "on_btnPtzDown_pressed", "on_btnPtzDown_released", "on_btnPtzLeft_pressed", "on_btnPtzLeft_released",
        "on_btnPtzRight_pressed", "on_btnPtzRight_released", "on_btnPtzReset_clicked", "on_btnAddPresetPos_clicked",
        "on_btnDelPresetPos_clicked", "on_btnCallPresetPos_clicked", "on_btnFocusIncrease_pressed",
        "on_btnFocusDecrease_pressed", "on_btnZoomIncrease_pressed", "on_btnZoomDecrease_pressed",
        "on_btnFocusIncrease_released", "on_btnFocusDecrease_released", "on_btnZoomIncrease_released",
        "on_btnZoomDecrease_released", "on_btnFocusLock_clicked", "on_cbAutoPreview_stateChanged",
        "on_cbAutoImportConfig_stateChanged", "on_cbAutoImportCustom_stateChanged",
        "on_comboDevType_currentIndexChanged", "on_btnScanConfigFile_clicked", "on_btnScanCustomFile_clicked",
        "on_tableWidget_itemDoubleClicked", "slot_testIpcTimeout", "slot_startAutoTest", "slot_stopAutoTest",
        "slot_handleAutoTest", "slot_updateIpcTableWidget", "slot_printConnStatus2Screen", "slot_handleTestExit",
        "slot_printTestLog", "slot_formatTFCardProgress", "slot_adjustTestItemLayout", "slot_errorPopup",
        "slot_checkFileResult", "slot_fileModelNotMatched", "slot_receiveLastestVersion",
        "onMismatchFwToolVersion"};
    const QMetaObject &mo = FrmZendrel::staticMetaObject;
    QStringList found;
    // methodOffset() skips what is inherited from QWidget and its bases; the test on the type then
    // leaves out signals and other invokable methods.
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
        if (mo.method(i).methodType() == QMetaMethod::Slot)
            found << QString::fromLatin1(mo.method(i).name());
    QStringList expected;
    for (const char *n : names)
        expected << QString::fromLatin1(n);
    // Checked apart from the list, so that a wrong count shows at a glance before two long lists
    // are printed.
    EXPECT_EQ(found.size(), 59);
    EXPECT_EQ(found, expected);
    // Names alone would miss a changed parameter. indexOfSlot() compares the full normalized
    // signature and returns -1 when there is no match.
    EXPECT_GE(mo.indexOfSlot("slot_printTestLog(QString,int,QString)"), 0);
    EXPECT_GE(mo.indexOfSlot("on_tableWidget_itemDoubleClicked(QTableWidgetItem*)"), 0);
}

// Works out the expected addresses separately from the window's code, in the order in which Qt
// reports the interfaces and their entries.
QStringList ruleOverInterfaces()
{
    QStringList expected;
    for (const QNetworkInterface &nic : QNetworkInterface::allInterfaces())
        if (!nic.hardwareAddress().remove(QLatin1Char(':')).remove(QLatin1Char('0')).isEmpty()
            && (nic.flags() & QNetworkInterface::IsUp))
            for (const QNetworkAddressEntry &e : nic.addressEntries())
                if (e.ip().protocol() == QAbstractSocket::IPv4Protocol)
                    expected << e.ip().toString();
    return expected;
}

// Runs the system's ip tool and waits for it. True means exit code 0; a tool that cannot be
// started or crashes gives a negative value and so false. Arguments are split at each single
// space, so they cannot contain one.
bool ip(const QString &args)
{
    return QProcess::execute(QStringLiteral("ip"), args.split(QLatin1Char(' '))) == 0;
}

QStringList comboItems(QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// The rule: interfaces that are up with a hardware address (not all zeros),
// their IPv4 entries in order. This process's namespace starts with loopback only.
TEST_F(WindowConstruction, NetworkCardsFollowTheInterfaces)
{
    // Loopback is up and has an IPv4 address, but its hardware address is all zeros, so the list
    // has to be empty.
    EXPECT_TRUE(FrmZendrel::localIPv4Addresses().isEmpty());
    makeWindow();
    EXPECT_EQ(child<QComboBox>("comboNetIterface")->count(), 0);

    // A linked pair that is up, one side with two IPv4 addresses and an IPv6
    // one; a pair that is down with an IPv4 address.
    ASSERT_TRUE(ip("link add card0 type veth peer name card1"));
    ASSERT_TRUE(ip("link add card2 type veth peer name card3"));
    EXPECT_TRUE(ip("addr add 10.77.0.1/24 dev card0"));
    EXPECT_TRUE(ip("addr add 10.77.1.1/24 dev card0"));
    EXPECT_TRUE(ip("-6 addr add fd00:77::1/64 dev card0"));
    EXPECT_TRUE(ip("addr add 10.78.0.1/24 dev card2"));
    // Both ends have to be brought up: one end of a veth pair has no carrier while its peer is
    // down.
    EXPECT_TRUE(ip("link set card0 up"));
    EXPECT_TRUE(ip("link set card1 up"));
    // The pair reports itself up once its carrier is there, a moment later.
    EXPECT_TRUE(waitUntil([] { return FrmZendrel::localIPv4Addresses().size() == 2; }, 5000));
    const QStringList addresses = FrmZendrel::localIPv4Addresses();
    EXPECT_EQ(addresses, ruleOverInterfaces());
    // The fixed list guards against the window's code and the rule above being wrong in the same
    // way.
    EXPECT_EQ(addresses, QStringList({"10.77.0.1", "10.77.1.1"}));
    // The earlier window was built before the cards existed, so a new one is made to show the
    // addresses present at its construction.
    makeWindow();
    EXPECT_EQ(comboItems(child<QComboBox>("comboNetIterface")), addresses);
    // Deleting one end of a veth pair removes the other, so card1 and card3 go as well and the
    // namespace is back to loopback.
    ip("link del card0");
    ip("link del card2");
}

} // namespace
