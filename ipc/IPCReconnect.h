#pragma once
// The reconnect interval in force: the setting, or 30 s when it is 0 or less
// (a zero period would retry without pause and flood the connection pool).
// Held below the largest period a timer takes in milliseconds.
#include "AppConfig.h"

#include <climits>

inline int reconnectIntervalSeconds()
{
    const int s = AppConfig::ReconnectInterval;
    if (s <= 0)
        return 30;
    return s > INT_MAX / 1000 ? INT_MAX / 1000 : s;
}
