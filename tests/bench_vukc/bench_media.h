#pragma once
// The two processes of the media benchmark: the station side (the camera
// client receiving) and the camera side, a child of it that runs the test
// camera's front end and a stream engine at a chosen bit rate, and can send
// the same messages over TCP instead.
//
// Lines the station writes to the camera side, and the answers:
//   peer                -> "peer N"       the peer of the last recorded request
//   live KBPS           -> "ok CPU"       live stream 0/0 to that peer
//   tcp PORT KBPS       -> "ok CPU"       the same messages to 127.0.0.1:PORT
//   stop                -> "stats SENT DROPPED CPU"
//                          video frames handed over and refused by the send
//                          path; CPU: the process's CPU seconds so far
#include <stddef.h>
#include <stdint.h>

namespace bench {

// Media messages: 64-byte message header, then the 40-byte media header
// with its frame type at byte 1 and its pts at byte 8. The camera side puts
// its send time in microseconds of the monotonic clock in the pts.
constexpr size_t kMsgHeaderLen = 64;
constexpr size_t kFrameTypeAt = kMsgHeaderLen + 1;
constexpr size_t kPtsAt = kMsgHeaderLen + 8;
constexpr size_t kMediaMinLen = kMsgHeaderLen + 40;

// Framing over TCP: the transport's 10-byte sync marker and a 32-bit
// little-endian length.
constexpr uint8_t kMarker[10] = {0x42, 0x39, 0x26, 0x24, 0x5F, 0x40, 0x26, 0x29, 0x32, 0x45};
constexpr size_t kMarkerLen = sizeof kMarker;
constexpr uint32_t kMaxTcpFrame = 16u * 1024u * 1024u;

// Bounds of the TCP sender's queue, as those of the camera's send queue.
constexpr size_t kMaxQueued = 4096;
constexpr size_t kMaxQueuedBytes = 32u * 1024u * 1024u;

int cameraMain(int argc, char **argv);

} // namespace bench
