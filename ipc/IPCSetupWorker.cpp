#include "IPCSetupWorker.h"

#include "IPCSingleton.h"

IPC_DEFINE_INSTANCE(IPCSetupWorker)

void IPCSetupWorker::handleCommand(SetupCommand cmd, QVariant var1, QVariant var2, QVariant var3)
{
    const Handler handler = handlerOf(int(cmd));
    if (handler)
        handler(var1, var2, var3);
}
