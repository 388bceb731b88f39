/*
 * Fills a buffer from the kernel's random source, repeating after short reads and interrupting
 * signals until it is full.
 */
#include "ss_random.h"

#include <errno.h>
#include <sys/random.h>

extern "C" int ss_random_bytes(uint8_t *buf, size_t len)
{
    size_t got = 0;
    while (got < len) {
        ssize_t n = getrandom(buf + got, len - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        got += size_t(n);
    }
    return 0;
}
