// The test log: one block per camera, the current one last in its colour,
// up to 20 earlier blocks above in alternating colours, an icon per level.
#include "window_fixture.h"

#include "IPCEvent.h"

#include <QIcon>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableWidget>
#include <thread>

namespace {

// One table row reduced to what the tests compare, so a whole log can be checked against a literal
// list.
struct Row
{
    QString colour;
    QString icon; // info, warn or error
    QString text;
    bool operator==(const Row &o) const { return colour == o.colour && icon == o.icon && text == o.text; }
};

// GoogleTest finds this by argument-dependent lookup and prints the fields when a comparison
// fails, instead of raw bytes.
void PrintTo(const Row &r, std::ostream *os)
{
    *os << "{" << r.colour.toStdString() << " " << r.icon.toStdString() << " \"" << r.text.toStdString() << "\"}";
}

// Compared as text with QColor::name(), which gives lower-case #rrggbb, so these must stay lower
// case.
const QString kCurrent = QStringLiteral("#24344c");
const QString kOld = QStringLiteral("#474d54");
const QString kNewer = QStringLiteral("#333941");

// QIcon has no equality operator, so icons are rendered at one fixed size and compared pixel by
// pixel.
QImage iconImage(const QIcon &icon)
{
    return icon.pixmap(16, 16).toImage();
}

// An icon that matches none of the three resources gives "?", which makes the row comparison fail
// and shows up in its message.
QString iconKind(const QIcon &icon)
{
    const QImage image = iconImage(icon);
    for (const char *kind : {"info", "warn", "error"})
        if (image == iconImage(QIcon(QStringLiteral(":/primary/%1-tips.svg").arg(QLatin1String(kind)))))
            return QLatin1String(kind);
    return QStringLiteral("?");
}

// Each test starts with a fresh window and an empty log. The tests write through log() and read
// the table back through rows().
class WindowLog : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        w = makeWindow();
        table = child<QTableWidget>("tableWidgetLog");
    }
    // Calls the slot directly on the test's thread, so the rows can be read as soon as it returns.
    void log(const QString &serial, int level, const QString &text) { w->slot_printTestLog(serial, level, text); }
    QVector<Row> rows() const
    {
        QVector<Row> out;
        for (int r = 0; r < table->rowCount(); ++r) {
            QTableWidgetItem *icon = table->item(r, 0);
            QTableWidgetItem *text = table->item(r, 1);
            // The icon cell carries no text and both cells share one background, which is why Row
            // needs a single colour.
            EXPECT_TRUE(icon->text().isEmpty());
            EXPECT_EQ(icon->background().color(), text->background().color()) << "row " << r;
            out.push_back({text->background().color().name(), iconKind(icon->icon()), text->text()});
        }
        return out;
    }

    // Both are set in SetUp; the table belongs to the window, so neither is deleted here.
    FrmZendrel *w = nullptr;
    QTableWidget *table = nullptr;
};

TEST_F(WindowLog, FirstRowStartsTheCurrentBlockWithoutHistory)
{
    log("CAM-A", 0, "a1");
    EXPECT_EQ(rows(), QVector<Row>({{kCurrent, "info", "a1"}}));
    EXPECT_EQ(FrmZendrelProbe::logHistorySize(*w), 0);
    EXPECT_EQ(FrmZendrelProbe::logSerial(*w), "CAM-A");
}

TEST_F(WindowLog, CamerasABAGiveTwoHistoryBlocksAndTheCurrentOne)
{
    log("CAM-A", 0, "a1");
    log("CAM-A", 1, "a2");
    log("CAM-B", 2, "b1");
    // A camera that comes back does not rejoin its earlier block: a1 and a2 stay in the first
    // history block, b1 becomes the second, and a3 opens a new current one.
    log("CAM-A", 0, "a3");
    EXPECT_EQ(rows(), QVector<Row>({{kOld, "info", "a1"},
                                    {kOld, "warn", "a2"},
                                    {kNewer, "error", "b1"},
                                    {kCurrent, "info", "a3"}}));
    EXPECT_EQ(FrmZendrelProbe::logHistorySize(*w), 2);
}

TEST_F(WindowLog, TwentyBlocksAreKeptAndTheColoursRestartAtTheOldest)
{
    // Cameras 0 to 21 make 21 changes of serial. With 20 blocks kept, camera 0 is gone and the
    // table holds cameras 1 to 20 plus the current 21.
    for (int cam = 0; cam < 22; ++cam)
        log(QStringLiteral("CAM-%1").arg(cam), 0, QStringLiteral("row of %1").arg(cam));
    // 21 blocks went to the history; the oldest of them was dropped.
    EXPECT_EQ(FrmZendrelProbe::logHistorySize(*w), 20);
    const QVector<Row> shown = rows();
    // Stops the test here on a wrong size, because the indexes below run up to 20.
    ASSERT_EQ(shown.size(), 21);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(shown[i].text, QStringLiteral("row of %1").arg(i + 1));
        // Colours count from the oldest block still kept, not from the camera number: camera 1 is
        // now at index 0 and takes kOld, camera 2 takes kNewer.
        EXPECT_EQ(shown[i].colour, i % 2 ? kNewer : kOld) << i;
    }
    EXPECT_EQ(shown[20], (Row{kCurrent, "info", "row of 21"}));
    EXPECT_EQ(table->verticalScrollBar()->value(), table->verticalScrollBar()->maximum()) << "scrolled to the end";
}

TEST_F(WindowLog, LevelIcons)
{
    // Only 0 and 1 have icons of their own; 2 and the values outside the range, 3 and -1, show the
    // error icon.
    const struct { int level; const char *icon; } cases[] = {{0, "info"}, {1, "warn"}, {2, "error"}, {3, "error"},
                                                             {-1, "error"}};
    for (const auto &c : cases)
        log("CAM-A", c.level, QString::number(c.level));
    const QVector<Row> shown = rows();
    ASSERT_EQ(shown.size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(shown[i].icon, QLatin1String(cases[i].icon)) << cases[i].level;
}

// An empty serial never goes to the history, so the next camera's rows join its block.
TEST_F(WindowLog, AnEmptySerialBlockTakesTheNextCamerasRows)
{
    log("", 1, "no camera");
    log("CAM-B", 0, "b1");
    EXPECT_EQ(rows(), QVector<Row>({{kCurrent, "warn", "no camera"}, {kCurrent, "info", "b1"}}));
    EXPECT_EQ(FrmZendrelProbe::logHistorySize(*w), 0);
    // The block took over the serial CAM-B with b1, so this change of camera moves it to the
    // history as one block, both rows in the same colour.
    log("CAM-C", 0, "c1");
    EXPECT_EQ(rows(), QVector<Row>({{kOld, "warn", "no camera"}, {kOld, "info", "b1"}, {kCurrent, "info", "c1"}}))
        << "both rows went to the history as CAM-B's block";
}

TEST_F(WindowLog, ClearingStartsAFreshBlockForTheSameCamera)
{
    log("CAM-A", 0, "a1");
    log("CAM-B", 0, "b1");
    child<QLineEdit>("lEditVersion")->setText("V5.2.1");
    child<QLineEdit>("lEditSDCardCap")->setText("29.7G");
    w->clearTestLog();
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_TRUE(child<QLineEdit>("lEditVersion")->text().isEmpty());
    EXPECT_TRUE(child<QLineEdit>("lEditSDCardCap")->text().isEmpty());
    // CAM-B was current before the clearing, so no change of serial helps here: the row must open
    // a block by itself, and CAM-A's history must be gone too.
    log("CAM-B", 2, "b2");
    EXPECT_EQ(rows(), QVector<Row>({{kCurrent, "error", "b2"}}));
    EXPECT_EQ(FrmZendrelProbe::logHistorySize(*w), 0);
}

TEST_F(WindowLog, ResultsFromAnotherThreadLandInArrivalOrder)
{
    std::thread worker([] {
        for (int i = 0; i < 3; ++i)
            emit IPCEvent::Instance()->sig_cmdResult(QStringLiteral("CAM-T"), 0, QStringLiteral("step %1").arg(i));
    });
    worker.join();
    // Joining the worker only proves that the signals were emitted; the wait lets this thread
    // process events until the three rows are in the table.
    ASSERT_TRUE(waitUntil([&] { return table->rowCount() == 3; }));
    EXPECT_EQ(rows(), QVector<Row>({{kCurrent, "info", "step 0"}, {kCurrent, "info", "step 1"},
                                    {kCurrent, "info", "step 2"}}));
}

TEST_F(WindowLog, ChannelStatusTexts)
{
    // The position is the status plus one, because the list starts at -1: status 5 is at index 6,
    // the second "AuthFail".
    const QStringList expected = {
        "Disconnected",      // -1
        "Connecting",        // 0
        "ConnectSucceed",    "NoChannelService", "ExceedConnLimit", "AuthFail", "AuthFail", "ConnectTimeout",
        "DisconnectSucceed", "MasterDisconnect", "AbnormalDisconnect", "NoMemory", "DeviceUpgrading",
        "Disconnected",      "Disconnected",     "DisconnectSucceed", "Disconnected", "Connecting",
        "",                  // 17
        "Disconnected",      // 18
    };
    // The cast wraps -1 to 0xFFFF, so the first round tests the highest 16-bit value.
    for (int v = -1; v <= 18; ++v)
        EXPECT_EQ(w->channelStatusText(KChannelStatus(uint16_t(v))), expected[v + 1]) << v;
    EXPECT_EQ(w->channelStatusText(KChannelStatus(0x8000)), "Disconnected") << "negative as a 16-bit value";
}

} // namespace
