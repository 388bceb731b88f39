/*
 * Builds the signal hub, registering the IPC meta types on construction.
 */
#include "IPCEvent.h"

#include "IPCSingleton.h"

IPC_DEFINE_INSTANCE(IPCEvent)

IPCEvent::IPCEvent()
{
    registerIPCMetaTypes();
}
