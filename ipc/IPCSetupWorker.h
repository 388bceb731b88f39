#pragma once
// Runs the test and set-up commands one at a time on the set-up thread, in
// the order the window sent them.
#include "IPCCommands.h"
#include "IPCWorkerBase.h"

class IPCSetupWorker : public IPCWorkerBase
{
    Q_OBJECT
public:
    static IPCSetupWorker *Instance();

public slots:
    void handleCommand(SetupCommand cmd, QVariant var1, QVariant var2, QVariant var3);

private:
    IPCSetupWorker() = default;

    // The last measurements of the two signal tests.
    KWifiData m_lastWifi{};
    K4GSignal m_last4g{};
};
