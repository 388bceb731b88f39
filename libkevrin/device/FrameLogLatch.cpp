/*
 * Remembers the last condition of each path and slot, so that callers log changes only. All
 * updates are atomic exchanges without a lock, so of several threads noting the same new condition
 * one gets true. The table is created on the first trouble and kept until destruction.
 */
#include "FrameLogLatch.h"

#include <climits>
#include <cstddef>

FrameLogLatch::FrameLogLatch(int slotCount) : slotTotal(slotCount > 0 ? slotCount : 1)
{
    // No int index equals this value, so the first outside index on a path counts as changed, even
    // -1.
    for (std::atomic<long long> &o : lastOutside)
        o = LLONG_MIN;
}

FrameLogLatch::~FrameLogLatch() { delete[] last.load(); }

bool FrameLogLatch::changed(Path path, int slot, int condition)
{
    if (slot < 0 || slot >= slotTotal)
        return true;
    std::atomic<int> *table = last.load();
    if (!table) {
        if (condition == Ok)
            return false;
        // Made by whoever comes first; a thread that lost the race frees its own.
        std::atomic<int> *made = new std::atomic<int>[std::size_t(PathCount) * std::size_t(slotTotal)];
        for (int i = 0; i < PathCount * slotTotal; ++i)
            made[i] = Ok;
        // On failure the exchange loads the winner's table into table, so both branches leave it
        // usable.
        if (last.compare_exchange_strong(table, made))
            table = made;
        else
            delete[] made;
    }
    return table[path * slotTotal + slot].exchange(condition) != condition;
}

bool FrameLogLatch::outsideChanged(Path path, long long index)
{
    return lastOutside[path].exchange(index) != index;
}
