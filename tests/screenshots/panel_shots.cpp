// The main window's primary test panel with nine and with six buttons shown,
// one of them checked.
#include "shots.h"

#include "AppConfig.h"
#include "AppEvent.h"
#include "FrmZendrel.h"
#include "TestItem.h"

#include <QGroupBox>
#include <QPushButton>

void panelShots(const QString &dir)
{
    AppConfig::resetToStartValues();
    for (int c = 0; c < AppConfig::MatrixColumns; ++c)
        AppConfig::TestItemMatrix[0][c] = true;
    FrmZendrel window;
    window.showFullScreen();
    // The primary buttons in the order they were made: TestItem 0-8.
    QList<QPushButton *> buttons;
    for (QPushButton *b : window.findChild<QGroupBox *>(QStringLiteral("grpBoxPrimaryTest"))->findChildren<QPushButton *>())
        buttons << b;
    if (buttons.size() != PrimaryTestCount)
        return;
    buttons[MicTest]->setChecked(true);
    saveShot(&window, dir, QStringLiteral("primary-panel-nine"));

    for (int id : {WifiSignalTest, Signal4GTest, SwitchSensorTest})
        AppConfig::TestItemMatrix[0][id] = false;
    emit AppEvent::Instance()->sig_adjustPrimaryTestItemLayout();
    buttons[IRCutNightTest]->setChecked(true);
    saveShot(&window, dir, QStringLiteral("primary-panel-six"));
    AppConfig::resetToStartValues();
}
