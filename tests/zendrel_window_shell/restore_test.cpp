// The automatic options come back from the settings: the preview switch
// through its slot when its state changes, the import boxes silently.
#include "window_fixture.h"

#include "IPCEvent.h"
#include "ToggleSwitch.h"
#include "slot_recorder.h"

#include <QCheckBox>
#include <QLineEdit>

namespace {

using WindowRestore = WindowTest;

// Runs all eight combinations of the three options, with a new window for each.
TEST_F(WindowRestore, PreviewSwitchRunsItsSlotOnlyOnAChangeAndNoImportCheckAtStart)
{
    struct Case { bool preview, config, custom; };
    const Case cases[] = {{true, false, false}, {true, true, false}, {true, false, true}, {true, true, true},
                          {false, false, false}, {false, true, false}, {false, false, true}, {false, true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "preview " << c.preview << " config " << c.config << " custom " << c.custom);
        AppConfig::EnableAutoPreview = c.preview;
        AppConfig::EnableImportConfig = c.config;
        AppConfig::EnableImportCustom = c.custom;
        // The flag becomes part of the path, config-1.bin when on and config-0.bin when off, so a
        // path left from a case with the other flag value is noticed.
        AppConfig::ConfigFile = QStringLiteral("/packages/config-%1.bin").arg(c.config);
        AppConfig::CustomFile = QStringLiteral("/packages/custom-%1.bin").arg(c.custom);
        int importChecks = 0;
        // The lambda writes to importChecks, a local of this pass, and has no context object to
        // end the connection. It is therefore disconnected by hand before the pass ends.
        QMetaObject::Connection counting = QObject::connect(
            IPCEvent::Instance(), &IPCEvent::sig_sendCommand2,
            [&](SetupCommand cmd, QVariant, QVariant, QVariant) { importChecks += cmd == CMD_CHECK_IMPORT_FILE; });

        // Created before the window, because the slots of interest run while the window is being
        // built.
        SlotRecorder slots_(FrmZendrel::staticMetaObject);
        makeWindow();
        // The form has the switch on: only "off" is a change.
        EXPECT_EQ(slots_.count("on_cbAutoPreview_stateChanged"), c.preview ? 0 : 1);
        EXPECT_EQ(slots_.count("on_cbAutoImportConfig_stateChanged"), 0);
        EXPECT_EQ(slots_.count("on_cbAutoImportCustom_stateChanged"), 0);
        EXPECT_EQ(child<ToggleSwitch>("cbAutoPreview")->isChecked(), c.preview);
        EXPECT_EQ(child<QCheckBox>("cbAutoImportConfig")->isChecked(), c.config);
        EXPECT_EQ(child<QCheckBox>("cbAutoImportCustom")->isChecked(), c.custom);
        EXPECT_EQ(child<QLineEdit>("lEditConfigFile")->text(), AppConfig::ConfigFile);
        EXPECT_EQ(child<QLineEdit>("lEditCustomFile")->text(), AppConfig::CustomFile);
        // Lets anything queued during construction run first, so that a delayed import check would
        // be counted too.
        QCoreApplication::processEvents();
        EXPECT_EQ(importChecks, 0);
        QObject::disconnect(counting);
        destroyWindow();
    }
}

} // namespace
