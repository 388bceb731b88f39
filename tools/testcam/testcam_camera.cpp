/*
 * Builds what a camera's front ends share from the options, opens its request record, and adds up
 * the peer counts that each front end publishes.
 */
#include "testcam_camera.h"

namespace testcam {

// n_ has to stay declared before counts_, whose array size is read from it; 0 front ends become 1.
Camera::Camera(const Options &o, size_t frontEnds)
    : state(o.storeDir), recordFile_(o.recordFile), n_(frontEnds ? frontEnds : 1), counts_(new PeerCounts[n_])
{
    state.steps().setBufferFullEvery(uint32_t(o.knobs.bufferFullEvery));
    state.steps().setBufferFullMs(uint32_t(o.knobs.bufferFullMs));
    if (!o.knobs.formatProgress.empty())
        state.setFormatProgress(o.knobs.formatProgress);
    state.steps().setBurnProgress(o.knobs.burnProgress);
    state.steps().setSilentAfterChunks(uint32_t(o.knobs.silentAfterChunks));
}

bool Camera::open(std::string &err)
{
    return recorder.open(recordFile_, err);
}

// The atomics are read one after another, so the sum may mix slightly different moments.
size_t Camera::peers() const
{
    size_t n = 0;
    for (size_t i = 0; i < n_; ++i)
        n += counts_[i].all.load();
    return n;
}

size_t Camera::peers(bool loggedIn) const
{
    size_t n = 0;
    for (size_t i = 0; i < n_; ++i)
        n += loggedIn ? counts_[i].loggedIn.load() : counts_[i].withoutLogin.load();
    return n;
}

} // namespace testcam
