// The primary test panel: its buttons, their hot keys and keyboard selection.
#include "FrmZendrel.h"

// The nine primary test buttons with their hot keys.
void FrmZendrel::createPrimaryTestButtons()
{
}

// The texts of the primary test buttons.
void FrmZendrel::setPrimaryTestButtonTexts()
{
}

// The application-wide hot keys of the manual buttons.
void FrmZendrel::createManualShortcuts()
{
}

// Shows the buttons the test-item matrix allows for the device type.
void FrmZendrel::slot_adjustTestItemLayout()
{
}
// Keyboard selection of the primary tests.
bool FrmZendrel::eventFilter(QObject *watched, QEvent *event)
{
    return QWidget::eventFilter(watched, event);
}
