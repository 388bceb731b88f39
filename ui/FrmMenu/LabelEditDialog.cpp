/*
 * Shows an element's position in millimetres and turns it back into label pixels on OK. Call
 * setPosRange() before setLabelPos(), because the spin boxes clamp a value to the range in force
 * when it is set. Cancel leaves m_pos untouched, so labelPos() means something only after the
 * dialog was accepted.
 */
#include "LabelEditDialog.h"
#include "LabelUnits.h"
#include "ui_LabelEditDialog.h"

LabelEditDialog::LabelEditDialog(QWidget *parent) : QDialog(parent), ui(new Ui::LabelEditDialogClass)
{
    ui->setupUi(this);
    initForm();
}

LabelEditDialog::~LabelEditDialog()
{
    delete ui;
}

void LabelEditDialog::initForm()
{
    ui->lineEdit_text->setEnabled(false);
}

void LabelEditDialog::setLabelText(const QString &text)
{
    ui->lineEdit_text->setText(text);
}

void LabelEditDialog::setLabelPos(const QPoint &pos)
{
    ui->doubleSpinBox_posX->setValue(LabelUnits::pixelsToMm(pos.x()));
    ui->doubleSpinBox_posY->setValue(LabelUnits::pixelsToMm(pos.y()));
}

void LabelEditDialog::setPosRange(double width, double height)
{
    // On a label 60 mm wide X ends at 59, which keeps the element's corner at least 1 mm inside
    // the far edge.
    ui->doubleSpinBox_posX->setRange(0, width - 1);
    ui->doubleSpinBox_posY->setRange(0, height - 1);
    ui->doubleSpinBox_posX->setToolTip(QString("%1-%2").arg(0.0, 0, 'f', 1).arg(width - 1, 0, 'f', 1));
    ui->doubleSpinBox_posY->setToolTip(QString("%1-%2").arg(0.0, 0, 'f', 1).arg(height - 1, 0, 'f', 1));
}

// 10 mm is 118.11 pixels at 300 dpi and is stored as 118.
void LabelEditDialog::on_pushButton_ok_clicked()
{
    // The editor rounds to the nearest pixel.
    m_pos = QPoint(qRound(ui->doubleSpinBox_posX->value() / 25.4 * LabelUnits::kLabelDpi),
                   qRound(ui->doubleSpinBox_posY->value() / 25.4 * LabelUnits::kLabelDpi));
    accept();
}

void LabelEditDialog::on_pushButton_cancel_clicked()
{
    reject();
}
