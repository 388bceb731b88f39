// A set-up command against a test camera: its result reaches the camera's
// block of the test log, from the set-up thread through the hub.
#include "window_fixture.h"

#include "IPCEvent.h"
#include "IPCHelper.h"
#include "camera.h"

#include <QTableWidget>

namespace {

using WindowLogCamera = WindowTest;

TEST_F(WindowLogCamera, SyncTimeResultLandsUnderTheCamerasSerial)
{
    ipctest::CameraSetup setup;
    setup.address = "127.0.0.2";
    setup.serial = "SYNC-CAM-1";
    setup.runTime = 3600;
    setup.user = wintest::kDevUser;
    setup.password = wintest::kDevPassword;
    ipctest::Camera camera(setup);
    ASSERT_TRUE(camera.ready());

    // The window starts the search worker's timer; the camera is found and connected.
    FrmZendrel *w = makeWindow();
    const QString serial = QStringLiteral("SYNC-CAM-1");
    ASSERT_TRUE(waitUntil(
        [&] {
            const IPCHelper::Device d = IPCHelper::getDevice(serial);
            return d && IPCHelper::getDeviceConnectStatus(d) == KCS_CONNECTED;
        },
        30000));

    w->slot_printTestLog(QStringLiteral("OTHER-CAM"), 0, QStringLiteral("earlier camera"));
    emit IPCEvent::Instance()->sig_sendCommand2(CMD_SYNC_TIME, serial, QVariant(), QVariant());
    auto *table = child<QTableWidget>("tableWidgetLog");
    ASSERT_TRUE(waitUntil([&] { return table->rowCount() == 2; }, 15000));
    EXPECT_EQ(FrmZendrelProbe::logSerial(*w), serial);
    EXPECT_EQ(FrmZendrelProbe::logHistorySize(*w), 1);
    EXPECT_EQ(table->item(1, 1)->text(), "Sync Time Success");
    EXPECT_EQ(table->item(1, 1)->background().color().name(), "#24344c");
}

} // namespace
