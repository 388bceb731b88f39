#pragma once
// The window over the real workers with test cameras found by its own search,
// every set-up command it emits, and the program's log lines.
#include "camera.h"
#include "ipc_test_support.h"
#include "window_fixture.h"

#include "IPCCommands.h"
#include "IPCHelper.h"

#include <QMutex>
#include <QVariant>

#include <memory>
#include <vector>

// One PTZ command as a camera took it: KPtzCommand value, speed, preset number.
struct PtzAtCamera
{
    int cmd, speed, preset;
    bool operator==(const PtzAtCamera &o) const { return cmd == o.cmd && speed == o.speed && preset == o.preset; }
};
void PrintTo(const PtzAtCamera &p, std::ostream *os);

// Every set-up command the window emits, in order.
class SetupLog
{
public:
    SetupLog();
    ~SetupLog();
    struct Sent
    {
        SetupCommand cmd;
        QVariant var1, var2, var3;
    };
    QList<Sent> sent();
    QList<Sent> sent(SetupCommand cmd);
    void clear();

private:
    QMutex m_lock;
    QList<Sent> m_sent;
    QMetaObject::Connection m_connection;
};

class ManualTest : public WindowTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A test camera on 127.0.0.<host> holding `password`, recording what it takes.
    ipctest::Camera &addCamera(int host, const std::string &serial, const std::string &password,
                               std::vector<std::string> extra = {});
    // Waits until the search registered the camera (and, if asked, it is connected).
    IPCHelper::Device registered(const QString &serial, bool connected, int ms = 30000);
    // The PTZ commands the camera at `index` recorded, in order.
    QList<PtzAtCamera> ptzAtCamera(size_t index);
    // The command codes of every request the camera at `index` recorded, in order.
    QList<quint32> requestsAtCamera(size_t index);
    void setCurrentDevice(const IPCHelper::Device &device);
    void click(const char *button);
    // A row of the window's test log shows `text`.
    bool testLogHas(const QString &text) const;

    ipctest::LogLines log;
    std::unique_ptr<SetupLog> commands;
    std::vector<std::unique_ptr<ipctest::Camera>> cameras;
    std::vector<std::string> recordFiles;
};
