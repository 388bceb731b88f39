#pragma once
// The TCP side of the media benchmark: a child of the benchmark
// (bench_vukc_media --tcp-sender) that runs the test camera's stream engine
// at a chosen bit rate and sends its messages over TCP, for comparison with
// the test camera process streaming through the camera transport.
//
// It prints "ready" once, then answers the lines the station writes:
//   tcp PORT KBPS       -> "ok CPU"       live stream 0/0 to 127.0.0.1:PORT
//   stop                -> "stats SENT DROPPED CPU"
//                          video frames handed over and refused by the send
//                          path; CPU: the process's CPU seconds so far
#include <stddef.h>
#include <stdint.h>

namespace bench {

// Media messages: 64-byte message header, then the 40-byte media header
// with its frame type at byte 1 and its pts at byte 8. Both senders put
// their send time in microseconds of the monotonic clock in the pts.
constexpr size_t kMsgHeaderLen = 64;
constexpr size_t kFrameTypeAt = kMsgHeaderLen + 1;
constexpr size_t kPtsAt = kMsgHeaderLen + 8;
constexpr size_t kMediaMinLen = kMsgHeaderLen + 40;

// Framing over TCP: the transport's 10-byte sync marker and a 32-bit
// little-endian length.
constexpr uint8_t kMarker[10] = {0x42, 0x39, 0x26, 0x24, 0x5F, 0x40, 0x26, 0x29, 0x32, 0x45};
constexpr size_t kMarkerLen = sizeof kMarker;
constexpr uint32_t kMaxTcpFrame = 16u * 1024u * 1024u;

int tcpSenderMain();

} // namespace bench
