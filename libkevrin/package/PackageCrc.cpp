/*
 * Computes the CRC bytewise through a table of 256 remainders.
 */
#include "PackageCrc.h"

#include <array>

namespace {

std::array<unsigned, 256> makeTable()
{
    std::array<unsigned, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned c = i;
        // For i = 128 seven shifts leave 1, and the eighth step gives 0xEDB88320.
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        t[i] = c;
    }
    return t;
}

} // namespace

unsigned packageCrc32(unsigned crc, const unsigned char *data, int length)
{
    static const std::array<unsigned, 256> table = makeTable(); // built on first use
    unsigned c = crc;
    // Null data skips the loop, like length 0.
    for (int i = 0; data && i < length; ++i)
        c = table[(c ^ data[i]) & 0xFFu] ^ (c >> 8);
    return ~c;
}
