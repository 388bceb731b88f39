#pragma once
// Bytes the process holds allocated from the heap now. Under a sanitizer the
// heap is the sanitizer's and its runtime counts them (what sits in its
// quarantine is not counted); otherwise glibc's count, which holds the blocks
// malloc maps on its own (a large buffer is one) apart from the arena's.
#include <malloc.h>
#include <stddef.h>

extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace testsupport {

inline long long heapInUse()
{
    if (__sanitizer_get_current_allocated_bytes)
        return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
    const struct mallinfo2 m = mallinfo2();
    return static_cast<long long>(m.uordblks + m.hblkhd);
}

} // namespace testsupport
