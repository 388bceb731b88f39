#pragma once
// Media messages as the camera sends them: the 64-byte message header, then
// a media header and the frame data.
//   version 2 (live and playback): 40-byte header, data at offset 40;
//   version 1 live video and audio: 32-byte headers, data at struct_size
//   (32, or more with filler bytes between header and data);
//   version 1 stream description: the text alone.
// All fields little-endian. Each encoder replaces the contents of `out`, so
// one buffer can be reused per stream.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "media_source.h"

namespace testcam {

constexpr uint32_t kMediaMsgFlag = 0x6E7F8A9B;
constexpr size_t kMediaMsgHeaderLen = 64;
constexpr size_t kMediaHeaderV2Len = 40;
constexpr size_t kMediaHeaderV1Len = 32;
// Where the pts of a media message lies.
constexpr size_t kPtsAtV2 = kMediaMsgHeaderLen + 8;
constexpr size_t kPtsAtV1 = kMediaMsgHeaderLen + 24;

// Command numbers of the messages sent here.
constexpr uint32_t kCmdLiveData = 0x11011002;      // version 2 live frame
constexpr uint32_t kCmdV1VideoData = 0x10061002;   // version 1 live video
constexpr uint32_t kCmdV1AudioData = 0x10081002;   // version 1 live audio
constexpr uint32_t kCmdV1EncodeInfo = 0x10061004;  // version 1 stream description
constexpr uint32_t kCmdVodData = 0x11031006;       // playback and download frame
constexpr uint32_t kCmdVodQueryResult = 0x11031000;
constexpr uint32_t kCmdDownloadData = 0x11051002;  // file download block

// Frame types inside the media headers.
constexpr uint8_t kFrameIdr = 0;
constexpr uint8_t kFrameP = 1;
constexpr uint8_t kFrameB = 2;
constexpr uint8_t kFrameVidr = 3;
constexpr uint8_t kFrameAudio = 4;
constexpr uint8_t kFrameSdp = 5;

// Frame types of the stream transport's media frames: key frames have their
// first bytes encrypted; descriptions, ends and replies travel as commands
// so they are never dropped under congestion.
constexpr uint8_t kWireFrameI = 1;
constexpr uint8_t kWireFrameP = 2;
constexpr uint8_t kWireFrameAudio = 4;
constexpr uint8_t kWireFrameCmd = 6;

// Transport streams.
constexpr uint8_t kStreamVod = 8;
constexpr uint8_t kStreamDownload = 9;
constexpr uint8_t kStreamCmd = 16;

// Codec numbers this camera reports: 1 H.264, 3 G.711 A-law.
constexpr uint16_t kCodecH264 = 1;
constexpr uint16_t kCodecG711A = 3;
// Bit width code of the decoded samples: 1 = 16 bits.
constexpr uint32_t kBitWidth16 = 1;
// Offset of the data in version 1 media headers: at least the header, at
// most this (the bytes between are filler).
constexpr uint32_t kMaxV1StructSize = 1024;
constexpr uint8_t kV1Filler = 0xEE;

constexpr uint32_t kResultOk = 100;

// Header fields a media message sets.
struct MsgFields {
    uint32_t cmd = 0;
    uint8_t stream = 0;        // live stream number, else 0
    uint32_t result = kResultOk;
    uint32_t param = 0;        // playback id, query id
    uint64_t userdata = 0;     // request tag of a reply
    uint32_t seq = 0;
};

struct VideoInfo {
    uint16_t codec = kCodecH264;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t bitrateKbps = 0;
    uint16_t fps = 0;
    uint16_t gop = 0;
    uint32_t v1StructSize = kMediaHeaderV1Len;
};

struct AudioInfo {
    uint32_t codec = kCodecG711A; // version 1 sends all 32 bits, version 2 the low 16
    uint16_t channels = 1;        // 2: every sample is sent twice (left, right); 0 is sent as it is
    uint32_t sampleRate = 0;
    uint32_t bitWidth = kBitWidth16;
    uint32_t v1StructSize = kMediaHeaderV1Len;
};

// What a camera may vary in the media it sends, for the decoder to cope with.
struct MediaShape {
    uint32_t v1StructSize = kMediaHeaderV1Len; // 32 to kMaxV1StructSize
    uint16_t audioChannels = 1;                // 0 to 2
    uint32_t audioCodec = kCodecG711A;
    int headerStream = -1; // 0 to 255: the header's stream byte of live messages; -1: the live stream
    std::vector<uint8_t> pictureTypes = {kFrameP}; // types of the non-key pictures, in turn
    bool emptyDescription = false; // descriptions carry no text
};

VideoInfo videoInfoOf(const MediaSource &s, const MediaShape &shape = MediaShape());
AudioInfo audioInfoOf(const MediaSource &s, const MediaShape &shape = MediaShape());

// The 64-byte header for a payload of dataLen bytes.
void writeMsgHeader(std::vector<uint8_t> &out, const MsgFields &m, uint32_t dataLen);

// type: kFrameIdr for key frames, else kFrameP, kFrameB or kFrameVidr.
void encodeVideoV2(std::vector<uint8_t> &out, const MsgFields &m, const MediaFrame &f, uint64_t pts,
                   const VideoInfo &v, uint8_t type);
void encodeAudioV2(std::vector<uint8_t> &out, const MsgFields &m, const MediaFrame &f, uint64_t pts,
                   const AudioInfo &a);
// Type 5 frame carrying text and its closing zero; an empty text gives an
// empty description (length 0, no data).
void encodeSdpV2(std::vector<uint8_t> &out, const MsgFields &m, const std::string &text);
void encodeVideoV1(std::vector<uint8_t> &out, const MsgFields &m, const MediaFrame &f, uint64_t pts,
                   const VideoInfo &v, uint8_t type);
void encodeAudioV1(std::vector<uint8_t> &out, const MsgFields &m, const MediaFrame &f, uint64_t pts,
                   const AudioInfo &a, uint32_t seq);
// Header and bytes as they are (version 1 description, query results; the
// texts are sent with their closing zero).
void encodePlain(std::vector<uint8_t> &out, const MsgFields &m, const uint8_t *data, size_t size);

// Stream descriptions as the station reads them.
std::string liveSdpText(const VideoInfo &v, const AudioInfo &a);
std::string vodSdpText(uint8_t channel, uint32_t fileId, const VideoInfo &v, const AudioInfo &a);

} // namespace testcam
