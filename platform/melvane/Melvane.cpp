#include "Melvane.h"

#include <atomic>

namespace {
std::atomic<bool> g_inited{false};
} // namespace

bool Melvane::init()
{
    g_inited.store(true);
    return true;
}

void Melvane::release()
{
    g_inited.store(false);
}

bool Melvane::isInited()
{
    return g_inited.load();
}
