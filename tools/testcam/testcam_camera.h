#pragma once
// What the front ends of one camera share when it serves on several
// threads: the state it remembers, its request record and the knobs' random
// source (all under one lock), and how many peers each front end holds.
#include <stddef.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "testcam_options.h"
#include "testcam_record.h"
#include "testcam_state.h"

namespace testcam {

// Peers of one front end, as it last published them.
struct PeerCounts {
    std::atomic<size_t> all{0};          // every peer, also those being sent away
    std::atomic<size_t> withoutLogin{0}; // not logged in and not being sent away
    std::atomic<size_t> loggedIn{0};     // logged in and not being sent away
};

class Camera {
public:
    Camera(const Options &o, size_t frontEnds);
    // Opens the request record when one is asked for; false with a message.
    bool open(std::string &err);

    std::mutex lock; // state, recorder and rng
    CameraState state;
    Recorder recorder;
    std::mt19937 rng{20261214};

    size_t frontEnds() const { return n_; }
    PeerCounts &counts(size_t frontEnd) { return counts_[frontEnd]; }
    // Sums over every front end.
    size_t peers() const;
    size_t peers(bool loggedIn) const;

private:
    std::string recordFile_;
    size_t n_;
    std::unique_ptr<PeerCounts[]> counts_;
};

} // namespace testcam
