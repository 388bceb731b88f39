// The device session: the camera under test, the device table and the search.
#include "FrmZendrel.h"

// Starts or stops the test session.
void FrmZendrel::on_btnExecute_clicked()
{
}

// One LAN search, then the device table.
void FrmZendrel::on_btnSearch_clicked()
{
}

// Tests the camera of the row.
void FrmZendrel::on_tableWidget_itemDoubleClicked(QTableWidgetItem *item)
{
}

// The session tick: takes the next camera, reports a lost one.
void FrmZendrel::slot_testIpcTimeout()
{
}

// Fills the device table from the registry.
void FrmZendrel::slot_updateIpcTableWidget()
{
}

// Shows a connection state over the preview.
void FrmZendrel::slot_printConnStatus2Screen(QString text)
{
}

// Gives up the camera under test.
void FrmZendrel::slot_handleTestExit()
{
}

// An error the operator must acknowledge.
void FrmZendrel::slot_errorPopup(QString text)
{
}

// Shows the controls of the automatic or the manual way of working.
void FrmZendrel::setAutoPreviewLayout(bool autoPreview)
{
}
