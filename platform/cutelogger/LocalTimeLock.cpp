/*
 * Holds the one mutex, created on first use, shared process-wide.
 */
#include "LocalTimeLock.h"

std::mutex &cuteLoggerLocalTimeLock()
{
    static std::mutex lock;
    return lock;
}
