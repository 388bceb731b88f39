#pragma once
// Cuts an H.264 Annex-B byte stream into access units (one picture each).
// Parameter sets, delimiters and SEI in front of a picture stay with it, so a
// key frame carries its SPS and PPS.
#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace testcam {

struct AccessUnit {
    size_t offset = 0; // first byte (a start code) in the stream
    size_t size = 0;   // up to the next access unit
    bool key = false;  // holds an IDR slice
};

// Access units in stream order. Bytes before the first start code and NAL
// units after the last picture are left out.
std::vector<AccessUnit> splitAccessUnits(const uint8_t *data, size_t size);

} // namespace testcam
