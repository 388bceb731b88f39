#pragma once
// Collects the stream library's log lines so tests can count them.
#include <mutex>
#include <string>
#include <vector>

#include "lumv_log.h"

namespace logcap {

inline std::mutex &mutex()
{
    static std::mutex m;
    return m;
}

inline std::vector<std::string> &lines()
{
    static std::vector<std::string> l;
    return l;
}

inline void capture(lumv_log_level_e, const char *text)
{
    std::lock_guard<std::mutex> lock(mutex());
    lines().emplace_back(text);
}

// Routes the library's log here and forgets earlier lines.
inline void start()
{
    lumv_log_set_callback(capture);
    std::lock_guard<std::mutex> lock(mutex());
    lines().clear();
}

inline size_t count(const std::string &needle)
{
    std::lock_guard<std::mutex> lock(mutex());
    size_t n = 0;
    for (const auto &l : lines())
        n += l.find(needle) != std::string::npos;
    return n;
}

} // namespace logcap
