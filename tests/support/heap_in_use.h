#pragma once
// Bytes the process holds allocated from the heap now. Under a sanitizer the
// heap is the sanitizer's and its runtime counts them (what sits in its
// quarantine is not counted); otherwise glibc's count.
#include <malloc.h>
#include <stddef.h>

extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace testsupport {

inline long long heapInUse()
{
    if (__sanitizer_get_current_allocated_bytes)
        return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
    return static_cast<long long>(mallinfo2().uordblks);
}

} // namespace testsupport
