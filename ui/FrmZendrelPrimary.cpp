// The primary test panel: nine test buttons laid out for the device type,
// their hot keys and those of the manual set-up buttons, and the keyboard
// selection with Up, Down and Space.
#include "FrmZendrel.h"
#include "ui_FrmZendrel.h"

#include "AppConfig.h"
#include "FrmPreview.h"
#include "Logger.h"
#include "TestItem.h"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QShortcut>

LOGGING_CATEGORY("main")

namespace {

const char *const kTag = "(frmzdr)";
// Hot keys of the primary buttons, laid out as the columns of a keyboard.
const char kPrimaryKeys[PrimaryTestCount + 1] = "QAZWSXEDC";
const char kManualKeys[] = "UIOP";

bool matrixCell(int row, int column)
{
    return row >= 0 && row < AppConfig::MatrixRows && AppConfig::TestItemMatrix[row][column];
}

} // namespace

void FrmZendrel::createPrimaryTestButtons()
{
    primaryIndex = -1;
    for (int i = 0; i < PrimaryTestCount; ++i) {
        auto *button = new QPushButton(ui->grpBoxPrimaryTest);
        button->setFixedSize(165, 40);
        button->setCheckable(true);
        button->setAutoExclusive(true);
        button->hide();
        connect(button, &QPushButton::clicked, this, [this, i] { primaryTestButtonClicked(i); });
        primaryButtons.append(button);

        auto *shortcut = new QShortcut(QKeySequence(QChar(kPrimaryKeys[i])), this);
        shortcut->setContext(Qt::ApplicationShortcut);
        connect(shortcut, &QShortcut::activated, button, [button] {
            if (button->isEnabled() && button->isVisible())
                button->click();
        });
        primaryShortcuts.append(shortcut);
    }
}

void FrmZendrel::setPrimaryTestButtonTexts()
{
    const QString texts[PrimaryTestCount] = {
        tr("Loudspeaker Test(Q)"),   tr("MIC Test(A)"),        tr("White Light Test(Z)"),
        tr("Infrared Light Test(W)"), tr("IRCut Night Test(S)"), tr("IRCut Day Test(X)"),
        tr("WIFI Signal Test(E)"),   tr("4G Signal Test(D)"),  tr("Switch Sensor Test(C)")};
    for (int i = 0; i < primaryButtons.size(); ++i)
        primaryButtons[i]->setText(texts[i]);
}

void FrmZendrel::createManualShortcuts()
{
    manualButtons = {ui->btnSyncTime, ui->btnFormatTFCard, ui->btnFactoryReset, ui->btnPrint};
    for (int k = 0; k < manualButtons.size(); ++k) {
        auto *shortcut = new QShortcut(QKeySequence(QChar(kManualKeys[k])), this);
        shortcut->setContext(Qt::ApplicationShortcut);
        // click() does nothing while the button is disabled.
        connect(shortcut, &QShortcut::activated, manualButtons[k], &QPushButton::click);
    }
}

void FrmZendrel::slot_adjustTestItemLayout()
{
    updatePrimaryTestList();
    layoutPrimaryTestButtons();
    for (int k = 0; k < manualButtons.size(); ++k)
        manualButtons[k]->setEnabled(matrixCell(devType, SyncTime + k));
    ui->groupBoxPtz->setEnabled(matrixCell(devType, PtzMatrixColumn));
}

void FrmZendrel::updatePrimaryTestList()
{
    visiblePrimaryButtons.clear();
    for (int i = 0; i < primaryButtons.size(); ++i)
        if (matrixCell(devType, i))
            visiblePrimaryButtons.append(primaryButtons[i]);
}

void FrmZendrel::layoutPrimaryTestButtons()
{
    for (QPushButton *button : qAsConst(primaryButtons))
        button->hide();
    auto *grid = qobject_cast<QGridLayout *>(ui->grpBoxPrimaryTest->layout());
    if (!grid)
        return;
    // The buttons stay children of the group box: only the layout forgets them.
    while (QLayoutItem *item = grid->takeAt(0))
        delete item;
    // Column by column, three rows each: Q A Z / W S X / E D C.
    for (int k = 0; k < visiblePrimaryButtons.size(); ++k)
        grid->addWidget(visiblePrimaryButtons[k], k % 3, k / 3);
    for (QPushButton *button : qAsConst(visiblePrimaryButtons))
        button->show();
}

void FrmZendrel::primaryTestButtonClicked(int index)
{
    if (!currentDevice) {
        LOG_WARNING().noquote() << kTag << "primary test dev is null";
        return;
    }
    dispatchPrimaryTest(currentDevice->serialNumber(), index);
    primaryIndex = visiblePrimaryButtons.indexOf(primaryButtons.value(index));
}

// The window filters every event of the application: Up, Down and Space step
// through the shown primary tests while the window or its preview is active.
// An open menu or list is a popup, never the active window: its keys are its
// own, so the filter stands aside while one exists.
bool FrmZendrel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !uiEnabled || visiblePrimaryButtons.isEmpty() ||
        QApplication::activePopupWidget())
        return QWidget::eventFilter(watched, event);
    QWidget *active = QApplication::activeWindow();
    if (!active || (active != this && active != static_cast<QWidget *>(preview)))
        return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_Space)
        return QWidget::eventFilter(watched, event);
    if (QAbstractButton *button = selectPrimaryTest(key == Qt::Key_Up))
        button->click();
    return true;
}

QAbstractButton *FrmZendrel::selectPrimaryTest(bool previous)
{
    const int n = visiblePrimaryButtons.size();
    for (int step = 0; step < n - 1; ++step) {
        if (previous) {
            if (primaryIndex >= 0)
                --primaryIndex;
            primaryIndex = (primaryIndex + n) % n;
        } else {
            primaryIndex = (primaryIndex + 1 + n) % n;
        }
        QPushButton *button = visiblePrimaryButtons[primaryIndex];
        if (button->isEnabled())
            return button;
    }
    return nullptr;
}
