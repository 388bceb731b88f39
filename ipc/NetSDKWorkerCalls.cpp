// The worker's calls as the program makes them: the exported device SDK and
// the media library.
#include "NetSDKWorker.h"

#include "KNetSdk.h"
#include "Melvane.h"

// Fills the table with lambdas that capture nothing, since only those convert to the plain
// function pointers in Calls. Instance() runs when a call is made, so building the table touches
// neither library.
NetSDKWorker::Calls NetSDKWorker::systemCalls()
{
    Calls c;
    c.checkNpcap = [] { return KNetSdk::Instance()->checkNpcap(); };
    // The nine arguments keep their order; several are ints, so a swap would still compile.
    c.init = [](const char *dorcArg1, int maxConnections, int dorcArg3, int reconnectInterval, int dedupWindowMs,
                int syncTime, unsigned heartbeatInterval, unsigned heartbeatTimeout, int searchMask) {
        return KNetSdk::Instance()->init(dorcArg1, maxConnections, dorcArg3, reconnectInterval, dedupWindowMs, syncTime,
                                         heartbeatInterval, heartbeatTimeout, searchMask);
    };
    c.melvaneInit = [] { return Melvane::init(); };
    c.melvaneRelease = [] { Melvane::release(); };
    c.release = [] { KNetSdk::Instance()->release(); };
    return c;
}
