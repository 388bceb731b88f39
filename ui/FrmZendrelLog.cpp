// The test log: one block of rows per camera, the current camera's block
// last, the 20 blocks before it above in alternating colours.
#include "FrmZendrel.h"
#include "ui_FrmZendrel.h"

#include <QHeaderView>
#include <QIcon>
#include <QScrollBar>

namespace {

// Blocks beyond this number drop off oldest first. The limit counts blocks, not rows: one camera
// can log any number of rows in its block.
const int kHistoryBlocks = 20;
const char *const kCurrentColour = "#24344c";
const char *const kHistoryColours[2] = {"#474d54", "#333941"};

// Levels other than 0 and 1, negative ones included, get the error icon.
QString levelIcon(int level)
{
    switch (level) {
    case 0:
        return QStringLiteral(":/primary/info-tips.svg");
    case 1:
        return QStringLiteral(":/primary/warn-tips.svg");
    default:
        return QStringLiteral(":/primary/error-tips.svg");
    }
}

} // namespace

void FrmZendrel::setUpLogTable()
{
    // The columns must exist before their widths are set, as a width for a missing column is
    // ignored. The last section stretches, so the text takes what the 28 pixel icon column leaves.
    QTableWidget *table = ui->tableWidgetLog;
    table->setColumnCount(2);
    table->horizontalHeader()->setVisible(false);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setHighlightSections(false);
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setMinimumSectionSize(0);
    table->setColumnWidth(0, 28);
    table->setColumnWidth(1, 150);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setInputMethodHints(Qt::ImhHiddenText);
}

// Touches only the table, never logRows or logHistory, so slot_printTestLog can redraw stored rows
// with it without storing them twice. The table takes ownership of both items.
void FrmZendrel::appendTestLogRow(int level, const QString &text, const QColor &colour)
{
    QTableWidget *table = ui->tableWidgetLog;
    const int row = table->rowCount();
    table->insertRow(row);
    auto *icon = new QTableWidgetItem(QIcon(levelIcon(level)), QString());
    auto *line = new QTableWidgetItem(text);
    icon->setBackground(colour);
    line->setBackground(colour);
    table->setItem(row, 0, icon);
    table->setItem(row, 1, line);
    table->scrollToBottom();
}

void FrmZendrel::slot_printTestLog(QString serialNumber, int lvl, QString text)
{
    // An empty serial never goes to the history: the next camera's rows join its block.
    if (serialNumber != logSerial && !logSerial.isEmpty()) {
        logHistory.append(qMakePair(logSerial, logRows));
        if (logHistory.size() > kHistoryBlocks)
            logHistory.removeFirst();
        logRows.clear();
        ui->tableWidgetLog->setRowCount(0);
        // The table is redrawn from the history, because a finished block changes colour. Colours
        // go by position: blocks 0, 2, 4 get the first and 1, 3, 5 the second, so neighbours
        // differ.
        for (int i = 0; i < logHistory.size(); ++i) {
            const QColor colour(QLatin1String(kHistoryColours[i % 2]));
            for (const QPair<int, QString> &row : logHistory[i].second)
                appendTestLogRow(row.first, row.second, colour);
        }
    }
    // A serial that comes back after another camera opens a new block; its earlier block is not
    // reopened.
    logSerial = serialNumber;
    logRows.append(qMakePair(lvl, text));
    appendTestLogRow(lvl, text, QColor(QLatin1String(kCurrentColour)));
}

// The history goes too, or the next change of camera would draw the old blocks again. It also
// empties the version field, so call it before startTestDevice, which fills that field.
void FrmZendrel::clearTestLog()
{
    ui->tableWidgetLog->setRowCount(0);
    ui->lEditVersion->clear();
    ui->lEditSDCardCap->clear();
    logHistory.clear();
    logSerial.clear();
    logRows.clear();
}

QString FrmZendrel::channelStatusText(KChannelStatus status) const
{
    // Only the low 16 bits count: 65540 reads as 4, AuthFail. Status 17 gives an empty text, while
    // unlisted values such as 13 read as Disconnected.
    switch (qint16(status)) {
    case 0:
    case 16:
        return tr("Connecting");
    case 1:
        return tr("ConnectSucceed");
    case 2:
        return tr("NoChannelService");
    case 3:
        return tr("ExceedConnLimit");
    case 4:
    case 5:
        return tr("AuthFail");
    case 6:
        return tr("ConnectTimeout");
    case 7:
    case 14:
        return tr("DisconnectSucceed");
    case 8:
        return tr("MasterDisconnect");
    case 9:
        return tr("AbnormalDisconnect");
    case 10:
        return tr("NoMemory");
    case 11:
        return tr("DeviceUpgrading");
    case 17:
        return QString();
    default:
        return tr("Disconnected");
    }
}
