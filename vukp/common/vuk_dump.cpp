/*
 * Prints bytes as hex text; a null buffer gives only the line feed.
 */
#include <cstdio>

#include "vuk_crypto.h"

extern "C" void vuk_dump_hex(const uint8_t *buf, int len, int prefix)
{
    for (int i = 0; buf && i < len; ++i)
        std::printf(prefix ? "0x%02x," : "%02x", buf[i]);
    std::printf("\n");
}
