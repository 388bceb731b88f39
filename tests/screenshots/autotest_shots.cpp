// The plan editor in its frame, showing a saved plan.
#include "shots.h"

#include "AppConfig.h"
#include "FrmAutoTest.h"
#include "FrmClass.h"
#include "TestItem.h"

void autoTestShots(const QString &dir)
{
    // The plans are stored before the frame and its editor are built, so they are there from the
    // editor's start. This one has eleven steps, the next a single one.
    AppConfig::AutoTestPlans.insert("Outdoor PTZ", {{MicTest, 3},      {LouderSpeakerTest, 3}, {WhiteLightTest, 2},
                                                    {IRCutNightTest, 2}, {IRCutDayTest, 2},     {WifiSignalTest, 5},
                                                    {SyncTime, 0},     {PtzLeft, 3},          {PtzReset, 2},
                                                    {TFCardFormat, 20}, {Print, 1}});
    AppConfig::AutoTestPlans.insert("Indoor", {{MicTest, 3}});
    FrmClass<FrmAutoTest> frm(nullptr);
    QUIWidgetData data;
    data.title = QStringLiteral("Automated Test Configuration");
    // The title goes to the frame around the editor, which takes it from this data.
    frm.setWidgetData(data);
    saveShot(&frm, dir, "autotest_editor");
}
