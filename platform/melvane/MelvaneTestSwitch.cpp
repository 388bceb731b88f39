/*
 * Keeps one switch value for the whole process behind a mutex, so current returns a copy from one
 * complete set.
 */
#include "MelvaneTestSwitch.h"

#include <mutex>

namespace {
std::mutex g_lock;
MelvaneTestSwitch g_switch;
} // namespace

void MelvaneTestSwitch::set(const MelvaneTestSwitch &s)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_switch = s;
}

void MelvaneTestSwitch::clear() { set(MelvaneTestSwitch()); }

MelvaneTestSwitch MelvaneTestSwitch::current()
{
    std::lock_guard<std::mutex> g(g_lock);
    return g_switch;
}
