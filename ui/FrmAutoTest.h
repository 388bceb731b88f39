#pragma once
// The editor of the automatic test plans. It works on the plan store of the
// settings directly: Save and Delete change it at once and announce it.
#include <QDialog>
#include <QStringList>

class QComboBox;
class QLineEdit;

namespace Ui {
class FrmAutoTestClass;
}

class FrmAutoTest : public QDialog
{
    Q_OBJECT
public:
    // The table's rows: the longest plan the editor shows.
    enum { Rows = 32 };

    explicit FrmAutoTest(QWidget *parent = nullptr);
    ~FrmAutoTest() override;
    // The form's own size: the frame shows the whole table.
    QSize sizeHint() const override;

public slots:
    void initForm();

private slots:
    void on_btnAddPlan_clicked();
    void on_btnSavePlan_clicked();
    void on_btnDeleteCurPlan_clicked();
    void on_comboPlans_currentTextChanged(const QString &name);

private:
    void initTable();
    QComboBox *itemBox(int row) const;
    QLineEdit *delayEdit(int row) const;
    // Every row to the empty entry, then shown or hidden.
    void emptyRows(bool shown);

    Ui::FrmAutoTestClass *ui;
    QStringList testItemNames;
};
