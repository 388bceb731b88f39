#pragma once
// Standard output goes to /dev/null: code that prints a line of its own on
// refused input (the cipher's padding check) would write one per input.
// libFuzzer reports on standard error, which stays.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace fuzzmem {

inline void quietStdout()
{
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0)
        abort();
    close(null);
}

} // namespace fuzzmem
