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
    IPCSetupWorker();
    // One per command value; each command area defines its own in a file
    // of its own.
    template <SetupCommand C>
    int handleCommandImpl(const QVariant &var1, const QVariant &var2, const QVariant &var3);
    template <SetupCommand C>
    void addHandler();

    // The last measurements of the two signal tests; set-up thread only.
    KWifiData m_lastWifi{};
    K4GSignal m_last4g{};
};
