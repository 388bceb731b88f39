#pragma once
#include <mutex>

// Qt converts local times through the C library, which re-reads the time
// zone on every conversion; conversions from several logging threads are
// serialised here so that they never interleave.
std::mutex &cuteLoggerLocalTimeLock();
