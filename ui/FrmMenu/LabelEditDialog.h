#pragma once
// Places one label element exactly, in millimetres.
#include <QDialog>
#include <QPoint>

namespace Ui {
class LabelEditDialogClass;
}

class LabelEditDialog : public QDialog
{
    Q_OBJECT
public:
    explicit LabelEditDialog(QWidget *parent = nullptr);
    ~LabelEditDialog() override;

    void setLabelText(const QString &text);
    // In label pixels at 300 dpi; shown in mm.
    void setLabelPos(const QPoint &pos);
    // The label's width and height in mm: X 0..width-1, Y 0..height-1.
    void setPosRange(double width, double height);
    // The position in label pixels set by OK; (0, 0) until then.
    QPoint labelPos() const { return m_pos; }

public slots:
    void initForm();
    void on_pushButton_ok_clicked();
    void on_pushButton_cancel_clicked();

private:
    Ui::LabelEditDialogClass *ui;
    QPoint m_pos;
};
