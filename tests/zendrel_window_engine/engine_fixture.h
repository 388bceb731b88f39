#pragma once
// The main window over the real workers, with the set-up commands it emits
// recorded as they leave, its test log and program log at hand, and test
// cameras the station's search finds.
#include "window_fixture.h"

#include "AppConfig.h"
#include "IPCEvent.h"
#include "IPCHelper.h"
#include "TestItem.h"
#include "camera.h"
#include "ipc_test_support.h"
#include "window_commands.h"

#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace enginetest {

using wintest::SentCommand;
using wintest::SentCommands;
using wintest::commandName;
using wintest::unregisteredDevice;

class EngineTest : public WindowTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A test camera on its own loopback address with its knobs (JSON), found
    // and connected by the station's search; its record lists the requests
    // it took.
    IPCHelper::Device startCamera(const char *address, const char *serial, const std::string &knobs = "{}");
    // Command numbers the camera took, in order.
    QList<quint32> taken(const char *serial) const;

    void setCurrentDevice(const QSharedPointer<KNetDevice> &device);
    // One plan, enabled and current.
    static void usePlan(const QVector<AutoTestItem> &steps, const QString &name = QStringLiteral("plan"));

    // Rows of the camera's test log as "level text".
    QStringList testLog() const;
    bool waitForLog(const QString &row, int ms = 20000);

    SentCommands sent;
    ipctest::LogLines log;
    QTemporaryDir dir;
    std::vector<std::unique_ptr<ipctest::Camera>> cameras;
};

} // namespace enginetest
