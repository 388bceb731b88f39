// The settings dialog in its frame, one picture per tab.
#include "shots.h"

#include "AppConfig.h"
#include "FrmClass.h"
#include "FrmSysSettings.h"
#include "FrmZendrel.h"

#include <QTabWidget>

// Sets known values in AppConfig before the dialog is built, takes one picture per tab, and resets
// AppConfig only after the inner block has destroyed the frame.
void settingsShots(const QString &dir)
{
    AppConfig::AutoTestPlans = {{"Full line test", {AutoTestItem{0, 1}}}, {"Night check", {AutoTestItem{4, 2}}}};
    AppConfig::CurrentPlan = QStringLiteral("Night check");
    AppConfig::AutoTestPlanEnable = true;
    AppConfig::EnableVersionCheck = true;
    AppConfig::AutoCheckUpgrade = 1;
    {
        FrmClass<FrmSysSettings> frm(nullptr);
        QUIWidgetData data;
        data.title = FrmZendrel::tr("Settings"); // as the window's settings button titles it
        frm.setWidgetData(data);
        frm.move(200, 120);
        auto *tabs = frm.dialog->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
        const char *const names[] = {"settings-test-items", "settings-test-settings", "settings-system"};
        // Tab and file name are paired by index, so `names` must follow the order of the tabs: tab
        // 1 is saved as settings-test-settings.png.
        for (int i = 0; i < 3; ++i) {
            tabs->setCurrentIndex(i);
            saveShot(&frm, dir, QLatin1String(names[i]));
        }
    }
    // AppConfig is shared by the whole process; without this the scenes that run later would start
    // with these plans.
    AppConfig::resetToStartValues();
}
