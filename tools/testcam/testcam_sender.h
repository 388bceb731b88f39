#pragma once
// Sending to a logged-in peer from any thread: the media engine pushes its
// frames through this. The message is whole (64-byte header and payload); it
// is queued and goes out from the front end's own thread.
#include <stdint.h>

#include <vector>

namespace testcam {

// A peer of the front end (its address and port), stable while it is connected.
using PeerId = uint64_t;

class Sender {
public:
    virtual ~Sender() = default;
    // false: the peer is not logged in (any more) or the queue is full.
    virtual bool send(PeerId peer, uint8_t channel, uint8_t stream, uint8_t frametype,
                      std::vector<uint8_t> message) = 0;
};

} // namespace testcam
