/*
 * Registers the command and parameter types with Qt by name, so that queued signals can carry them
 * between threads.
 */
#include "IPCCommands.h"

void registerIPCMetaTypes()
{
    qRegisterMetaType<DaemonCommand>("DaemonCommand");
    qRegisterMetaType<SetupCommand>("SetupCommand");
    qRegisterMetaType<DevPtzPara>("DevPtzPara");
    qRegisterMetaType<IPCNetSupport>("IPCNetSupport");
    qRegisterMetaType<ImportFilePara>("ImportFilePara");
    qRegisterMetaType<KWifiData>("KWifiData");
    qRegisterMetaType<K4GSignal>("K4GSignal");
}
