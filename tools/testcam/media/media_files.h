#pragma once
// The recorded media the test camera streams, built into the program so that
// it runs without files beside it.
#include <stddef.h>
#include <stdint.h>

namespace testcam {

struct Blob {
    const uint8_t *data;
    size_t size;
};

// H.264 Annex-B elementary stream: 320x240, 25 frames/s, key frame every 50.
Blob testPatternH264();
// G.711 A-law, 8000 samples/s, mono: a 1 kHz tone.
Blob toneAlaw();

} // namespace testcam
