#pragma once
// The network monitor handler over a search library that answers success
// and an adapter list that stays empty: the SDK initialises over its real
// camera libraries without searching any network.
#include <QVector>

#include "NetworkMonitorHandler.h"

inline void useQuietNetworkMonitor()
{
    NetworkMonitorHandler::Backend b;
    b.sadpInit = [](const vukc_sadp_callbacks_s *) { return 100; };
    b.sadpStart = [](int, const char *) { return 100; };
    b.sadpStop = [](int, const char *) { return 100; };
    b.readAdapters = [](QVector<NetAdapter> &out) {
        out.clear();
        return 0;
    };
    NetworkMonitorHandler::setBackend(b);
}
