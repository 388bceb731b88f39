/*
 * Files command handlers by number; an empty handler removes the entry.
 */
#include "IPCWorkerBase.h"

void IPCWorkerBase::setHandler(int cmd, const Handler &handler)
{
    if (handler)
        m_handlers.insert(cmd, handler);
    else
        m_handlers.remove(cmd);
}
