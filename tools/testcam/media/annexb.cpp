#include "annexb.h"

namespace testcam {

namespace {

struct Nal {
    size_t start;   // first byte of the start code
    size_t payload; // first byte after the start code (the NAL header)
};

// Start codes (00 00 01, or 00 00 00 01 counted from its first zero).
std::vector<Nal> findNals(const uint8_t *d, size_t n)
{
    std::vector<Nal> out;
    size_t i = 0;
    while (i + 3 <= n) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            size_t start = (i > 0 && d[i - 1] == 0) ? i - 1 : i;
            out.push_back({start, i + 3});
            i += 3;
        } else {
            ++i;
        }
    }
    return out;
}

bool isSlice(uint8_t type)
{
    return type == 1 || type == 5;
}

// first_mb_in_slice is the first ue(v) of a slice header: 0 is coded as a
// single 1 bit, so the picture's first slice has the top bit set.
bool firstSliceOfPicture(const uint8_t *d, size_t n, size_t payload)
{
    return payload + 1 < n && (d[payload + 1] & 0x80);
}

} // namespace

std::vector<AccessUnit> splitAccessUnits(const uint8_t *data, size_t size)
{
    std::vector<AccessUnit> units;
    if (!data)
        return units;
    bool open = false;       // an access unit is being collected
    bool hasPicture = false; // ... and already holds a slice
    AccessUnit cur;
    for (const Nal &nal : findNals(data, size)) {
        if (nal.payload >= size)
            break;
        const uint8_t type = data[nal.payload] & 0x1F;
        const bool slice = isSlice(type);
        // SEI, SPS, PPS and delimiters after a picture, or the first slice
        // of another picture, begin the next access unit.
        const bool startsNew = slice ? firstSliceOfPicture(data, size, nal.payload) : (type >= 6 && type <= 9);
        if (open && hasPicture && startsNew) {
            cur.size = nal.start - cur.offset;
            units.push_back(cur);
            open = false;
        }
        if (!open) {
            cur = AccessUnit();
            cur.offset = nal.start;
            open = true;
            hasPicture = false;
        }
        if (slice) {
            hasPicture = true;
            cur.key = cur.key || type == 5;
        }
    }
    if (open && hasPicture) {
        cur.size = size - cur.offset;
        units.push_back(cur);
    }
    return units;
}

} // namespace testcam
