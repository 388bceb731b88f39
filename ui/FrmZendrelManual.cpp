// Manual controls: PTZ, lens, presets, time sync, SD format, factory reset,
// label print, device login, package files and the automatic options.
#include "FrmZendrel.h"

// New login credentials for the cameras.
void FrmZendrel::on_btnDevLogin_clicked()
{
}

// Sets the camera's clock.
void FrmZendrel::on_btnSyncTime_clicked()
{
}

// Formats the camera's SD card.
void FrmZendrel::on_btnFormatTFCard_clicked()
{
}

// Resets the camera to factory settings.
void FrmZendrel::on_btnFactoryReset_clicked()
{
}

// Prints the camera's label.
void FrmZendrel::on_btnPrint_clicked()
{
}

// PTZ up.
void FrmZendrel::on_btnPtzUp_pressed()
{
}

// PTZ stop.
void FrmZendrel::on_btnPtzUp_released()
{
}

// PTZ down.
void FrmZendrel::on_btnPtzDown_pressed()
{
}

// PTZ stop.
void FrmZendrel::on_btnPtzDown_released()
{
}

// PTZ left.
void FrmZendrel::on_btnPtzLeft_pressed()
{
}

// PTZ stop.
void FrmZendrel::on_btnPtzLeft_released()
{
}

// PTZ right.
void FrmZendrel::on_btnPtzRight_pressed()
{
}

// PTZ stop.
void FrmZendrel::on_btnPtzRight_released()
{
}

// PTZ back to its home position.
void FrmZendrel::on_btnPtzReset_clicked()
{
}

// Stores a preset.
void FrmZendrel::on_btnAddPresetPos_clicked()
{
}

// Deletes a preset.
void FrmZendrel::on_btnDelPresetPos_clicked()
{
}

// Moves to a preset.
void FrmZendrel::on_btnCallPresetPos_clicked()
{
}

// Focus forward.
void FrmZendrel::on_btnFocusIncrease_pressed()
{
}

// Focus backward.
void FrmZendrel::on_btnFocusDecrease_pressed()
{
}

// Zoom in.
void FrmZendrel::on_btnZoomIncrease_pressed()
{
}

// Zoom out.
void FrmZendrel::on_btnZoomDecrease_pressed()
{
}

// Lens stop.
void FrmZendrel::on_btnFocusIncrease_released()
{
}

// Lens stop.
void FrmZendrel::on_btnFocusDecrease_released()
{
}

// Lens stop.
void FrmZendrel::on_btnZoomIncrease_released()
{
}

// Lens stop.
void FrmZendrel::on_btnZoomDecrease_released()
{
}

// Locks the focus.
void FrmZendrel::on_btnFocusLock_clicked()
{
}

// The automatic way of working on or off.
void FrmZendrel::on_cbAutoPreview_stateChanged(int state)
{
}

// Import of the configuration package on or off.
void FrmZendrel::on_cbAutoImportConfig_stateChanged(int state)
{
}

// Import of the custom package on or off.
void FrmZendrel::on_cbAutoImportCustom_stateChanged(int state)
{
}

// The device type of the cameras under test.
void FrmZendrel::on_comboDevType_currentIndexChanged(int index)
{
}

// Chooses the configuration package.
void FrmZendrel::on_btnScanConfigFile_clicked()
{
}

// Chooses the custom package.
void FrmZendrel::on_btnScanCustomFile_clicked()
{
}

// The result of a package check.
void FrmZendrel::slot_checkFileResult(int fileType, QString fileName, bool ok)
{
}

// A package does not fit the camera model.
void FrmZendrel::slot_fileModelNotMatched()
{
}
