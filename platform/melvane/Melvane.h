#pragma once
// The media library: decoding and showing camera video. The program brings
// it up once the device SDK runs and takes it down before the SDK goes.
#define MELVANE_EXPORT __attribute__((visibility("default")))

class MELVANE_EXPORT Melvane
{
public:
    // True once the library is ready; a second call answers true again.
    static bool init();
    // Safe at any time, also after a failed or skipped init. Ends every
    // widget's reading and waits for the readers to let go of their cameras,
    // so the device SDK may be released right after.
    static void release();
    static bool isInited();
};
