// The test engine: auto-test plans, SD card format and capacity, Wi-Fi test end.
#include "FrmZendrel.h"

// Starts the auto-test plan for the camera under test.
void FrmZendrel::slot_startAutoTest()
{
}

// Stops the auto-test timer.
void FrmZendrel::slot_stopAutoTest()
{
}

// Runs the next step of the plan.
void FrmZendrel::slot_handleAutoTest()
{
}

// SD card format progress.
void FrmZendrel::slot_formatTFCardProgress(int progress)
{
}

// SD card capacity of the camera under test.
void FrmZendrel::onSdCardInfo(int total, int free)
{
}

// The SD card format did not finish in time.
void FrmZendrel::onFormatWatchdogTimeout()
{
}

// The Wi-Fi signal test has ended.
void FrmZendrel::onWifiSignalTestDone(bool success)
{
}
