#include "FrameLogLatch.h"

#include <climits>

FrameLogLatch::FrameLogLatch(int slotCount)
    : slotTotal(slotCount > 0 ? slotCount : 1), last(new std::atomic<int>[PathCount * (slotCount > 0 ? slotCount : 1)])
{
    for (int i = 0; i < PathCount * slotTotal; ++i)
        last[i] = Ok;
    for (std::atomic<long long> &o : lastOutside)
        o = LLONG_MIN;
}

bool FrameLogLatch::changed(Path path, int slot, int condition)
{
    if (slot < 0 || slot >= slotTotal)
        return true;
    return last[path * slotTotal + slot].exchange(condition) != condition;
}

bool FrameLogLatch::outsideChanged(Path path, long long index)
{
    return lastOutside[path].exchange(index) != index;
}
