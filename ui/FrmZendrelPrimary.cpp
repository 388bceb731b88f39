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

#include <cstring>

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
        connect(shortcut, &QShortcut::activated, button, [this, button] {
            if (panelKeysLive() && button->isEnabled() && button->isVisible())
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
        QPushButton *button = manualButtons[k];
        connect(shortcut, &QShortcut::activated, button, [this, button] {
            if (panelKeysLive())
                button->click();
        });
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

// The panel's keys act only while the window or its full-screen preview is
// the active window, takes input, and no popup (menu, open list) or modal
// dialog is open: a key meant for a menu, a list or a dialog goes to it and
// never sends a command to a camera.
bool FrmZendrel::panelKeysLive() const
{
    if (!uiEnabled || QApplication::activePopupWidget() || QApplication::activeModalWidget())
        return false;
    const QWidget *active = QApplication::activeWindow();
    return active && (active == this || active == preview);
}

bool FrmZendrel::isHotKey(const QKeyEvent *event)
{
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const int key = event->key();
    return key >= Qt::Key_A && key <= Qt::Key_Z &&
           (strchr(kPrimaryKeys, char(key)) != nullptr || strchr(kManualKeys, char(key)) != nullptr);
}

// The window filters every event of the application. A hot key's letter
// while the panel's keys are not live is claimed for the widget that has the
// keyboard (its shortcut override), so the shortcut stays silent and the
// letter reaches that widget. Up, Down and Space step through the shown
// primary tests while the keys are live.
bool FrmZendrel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        if (isHotKey(static_cast<QKeyEvent *>(event)) && !panelKeysLive()) {
            event->accept();
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() != QEvent::KeyPress || visiblePrimaryButtons.isEmpty() || !panelKeysLive())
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
