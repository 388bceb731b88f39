// Search and list: without automatic preview, "Search" lists every camera
// of the farm numbered from 1, longest running first, each with its address,
// serial and cloud ID; a double click on a row makes that camera current and
// starts its live preview.
#include "station_fixture.h"

#include <QElapsedTimer>

namespace {

using namespace stationtest;

TEST_F(StationTest, SearchListsTheFarmLongestRunningFirstAndADoubleClickPreviewsOne)
{
    setAutoPreview(false);
    ASSERT_TRUE(allConnected()) << "every camera logs in";
    ASSERT_TRUE(deviceTable()->isVisible());
    ASSERT_TRUE(child<QPushButton>("btnSearch")->isVisible());

    QElapsedTimer searching;
    searching.start();
    ASSERT_TRUE(click("btnSearch"));
    EXPECT_EQ(deviceTable()->rowCount(), 0) << "emptied for the search";
    EXPECT_FALSE(window->isEnabled()) << "busy while searching";
    ASSERT_TRUE(waitUntil([&] { return window->isEnabled(); }, 30000));
    EXPECT_GE(searching.elapsed(), 3500) << "the search lasts 3.5 s, never less";

    ASSERT_EQ(deviceTable()->rowCount(), kCameras);
    // defaultCamera gives the first camera the longest run time.
    for (int r = 0; r < kCameras; ++r) {
        const farm::FarmCamera &c = cameraFarm().camera(size_t(r));
        EXPECT_EQ(deviceRow(r), QStringList({QString::number(r + 1), QString::fromStdString(c.address),
                                             QString::fromStdString(c.serial), QString::fromStdString(c.cloudId)}))
            << "row " << r;
    }

    // The operator double-clicks the fourth row.
    const int row = 3;
    QTableWidget *t = deviceTable();
    t->scrollToItem(t->item(row, 0));
    const QRect cell = t->visualItemRect(t->item(row, 1));
    ASSERT_TRUE(cell.isValid());
    // A double click as the mouse gives it: press and release, then the
    // second press as a double click.
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, cell.center());
    const QString serial = QString::fromStdString(cameraFarm().camera(row).serial);
    ASSERT_TRUE(waitUntil([&] { return current() == serial; }, 30000)) << current().toStdString();
    EXPECT_TRUE(waitUntil([&] { return preview()->isPlaying(); }, 30000));
    EXPECT_TRUE(picturesShown());
    EXPECT_TRUE(logHas(QStringLiteral("Open Video Stream")));
    EXPECT_TRUE(waitUntil([&] { return recordedCommands(row, kLiveStart) == 1; }, 30000))
        << "the camera took the live stream request";
    for (int i = 0; i < kCameras; ++i) {
        if (i != row) {
            EXPECT_EQ(recordedCommands(size_t(i), kLiveStart), 0) << "camera " << i;
        }
    }
}

} // namespace
