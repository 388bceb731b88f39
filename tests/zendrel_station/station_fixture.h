#pragma once
// The station as the program starts it (its workers, the SDK, the search and
// the main window full screen) on the LAN of a farm of eight test cameras.
// Tests act only as an operator does, through the window's widgets and keys,
// and check what the window shows and what the cameras recorded.
#include "FrmPreview.h"
#include "IPCEvent.h"
#include "IPCHelper.h"
#include "LiveVideoWidget.h"
#include "TestItem.h"
#include "camera_farm.h"
#include "window_fixture.h"

#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <string>

namespace stationtest {

constexpr int kCameras = 8;
constexpr const char *kFarmPassword = "station-farm 8";
// The camera protocol's request that starts a live stream.
constexpr unsigned kLiveStart = 0x11001000;

// The farm camera that refuses to have its clock set.
constexpr int kRefusesClock = 2;
// The package scramble table of the farm's deployment file.
constexpr const char *kScrambleTable = "00112233445566778899aabbccddeeff";

// The farm's camera i (0-based): current firmware, which keeps the station's
// one-second heartbeat.
farm::FarmCamera farmCamera(int i);
farm::CameraFarm &cameraFarm();
std::string workFolder();

// One JSON line per request camera i took.
int recordedCommands(size_t i, unsigned cmd);

class StationTest : public WindowTest
{
protected:
    // The window full screen over the real workers.
    void SetUp() override;
    void TearDown() override;

    // Runs before the window is built: settings the operator saved earlier.
    virtual void beforeWindow() {}

    // Auto Preview set with its check box, as an operator does.
    void setAutoPreview(bool on);

    QTableWidget *deviceTable() { return child<QTableWidget>("tableWidget"); }
    QStringList deviceRow(int r);
    QStringList logTexts();
    bool logHas(const QString &text, int ms = 30000);
    // Every line of one camera's log still kept, oldest first.
    QStringList logOf(const QString &serial);
    // The last log line ending so, or empty.
    QString logEnding(const QString &tail);

    // Every farm camera logged in with the station.
    bool allConnected(int ms = 90000);
    QString current();
    int farmIndex(const QString &serial) const;
    FrmPreview *preview() { return FrmZendrelProbe::preview(*window); }
    bool picturesShown(int count = 3, int ms = 30000);

    // The operator's saved plan, enabled and current, every step's item on
    // for every device type.
    static void usePlan(const QVector<AutoTestItem> &steps);

    // An operator's click on a check box, to the state wanted.
    void check(const char *box, bool on);
    // An operator's click on a button once the window takes input again.
    bool click(const char *button, int ms = 30000);
};

} // namespace stationtest
