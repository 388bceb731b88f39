/*
 * Lays out media messages byte by byte in a vector supplied by the caller. Each encoder calls a
 * begin helper that clears the vector and writes the message header and a blank media header, then
 * sets fields through the returned pointer and finally appends the payload. The length is written
 * before the payload, so the size announced and the bytes appended have to agree. Other functions
 * derive stream parameters from a source and format them as JSON descriptions.
 */
#include "media_encode.h"

#include <algorithm>

namespace testcam {

namespace {

// Low byte first whatever the host's byte order, and p needs no alignment: 0x1234 is stored as 34
// 12.
void put16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
void put64(uint8_t *p, uint64_t v)
{
    put32(p, uint32_t(v));
    put32(p + 4, uint32_t(v >> 32));
}

// Starts a message: header for dataLen bytes, then a zeroed media header
// of headerLen bytes whose start is returned.
uint8_t *begin(std::vector<uint8_t> &out, const MsgFields &m, size_t headerLen, size_t dataLen)
{
    out.clear();
    // Reserves the whole message at once, so appending dataLen bytes later causes no reallocation.
    // The returned pointer is valid only until the vector reallocates.
    out.reserve(kMediaMsgHeaderLen + headerLen + dataLen);
    // The announced length covers the media header too: 40 header bytes and 1000 data bytes give
    // 1040.
    writeMsgHeader(out, m, uint32_t(headerLen + dataLen));
    out.insert(out.end(), headerLen, 0);
    return out.data() + kMediaMsgHeaderLen;
}

// A version 1 message: its 32-byte header, then filler up to structSize.
uint8_t *beginV1(std::vector<uint8_t> &out, const MsgFields &m, uint32_t structSize, size_t dataLen)
{
    // Sizes under 32 are raised so that the header fields always fit. A structSize of 48 leaves 16
    // filler bytes, and the data then starts at 64 + 48 = 112.
    const size_t at = structSize < kMediaHeaderV1Len ? kMediaHeaderV1Len : structSize;
    begin(out, m, at, dataLen);
    std::fill(out.begin() + long(kMediaMsgHeaderLen + kMediaHeaderV1Len), out.end(), kV1Filler);
    return out.data() + kMediaMsgHeaderLen;
}

// Bytes of an audio block as sent: two channels carry each sample twice.
size_t audioSize(const MediaFrame &f, uint16_t channels)
{
    // Has to match what appendAudioBytes() writes, since this value goes into the headers.
    return channels == 2 ? 2 * f.wireSize() : f.wireSize();
}

void appendAudioBytes(std::vector<uint8_t> &out, const MediaFrame &f, uint16_t channels)
{
    if (channels != 2) {
        appendFrameBytes(out, f);
        return;
    }
    // Doubling byte by byte keeps samples whole only where a sample is one byte, as in G.711: 01
    // 02 becomes 01 01 02 02.
    std::vector<uint8_t> mono;
    appendFrameBytes(mono, f);
    for (uint8_t b : mono) {
        out.push_back(b);
        out.push_back(b);
    }
}

// A version 2 message: the 40-byte header with its common fields.
uint8_t *beginV2(std::vector<uint8_t> &out, const MsgFields &m, uint8_t type, size_t dataLen, uint64_t pts)
{
    uint8_t *h = begin(out, m, kMediaHeaderV2Len, dataLen);
    h[0] = 1;
    h[1] = type;
    put32(h + 4, uint32_t(dataLen));
    put64(h + 8, pts);
    return h;
}

std::string encoderName(uint32_t codec)
{
    // Compares the low 16 bits only, so 0x10003 is still named G711A.
    return uint16_t(codec) == kCodecG711A ? "G711A" : "H.264";
}

std::string audioObject(const AudioInfo &a)
{
    // bitWidth is a code, not a count: 1 is written as 16, anything else as 8.
    return "{\"Encoder\":\"" + encoderName(a.codec) + "\",\"SampleRate\":" + std::to_string(a.sampleRate) +
           ",\"BitWidth\":" + std::to_string(a.bitWidth == kBitWidth16 ? 16 : 8) +
           ",\"ChannelCount\":" + std::to_string(a.channels) + "}";
}

std::string videoObject(const VideoInfo &v)
{
    return "{\"Encoder\":\"" + encoderName(v.codec) + "\",\"Width\":" + std::to_string(v.width) +
           ",\"Height\":" + std::to_string(v.height) + "}";
}

} // namespace

VideoInfo videoInfoOf(const MediaSource &s, const MediaShape &shape)
{
    VideoInfo v;
    v.v1StructSize = shape.v1StructSize;
    v.width = s.width;
    v.height = s.height;
    // Clamped because the cast alone would wrap: 70000 would become 4464 instead of 65535.
    v.bitrateKbps = uint16_t(s.bitrateKbps > 0xFFFF ? 0xFFFF : s.bitrateKbps);
    v.fps = s.fps;
    v.gop = s.gop;
    return v;
}

AudioInfo audioInfoOf(const MediaSource &s, const MediaShape &shape)
{
    AudioInfo a;
    a.codec = shape.audioCodec;
    a.channels = shape.audioChannels;
    a.v1StructSize = shape.v1StructSize;
    a.sampleRate = s.sampleRate;
    return a;
}

void writeMsgHeader(std::vector<uint8_t> &out, const MsgFields &m, uint32_t dataLen)
{
    // Zeroed first, so the offsets not set below go out as zero.
    uint8_t h[kMediaMsgHeaderLen] = {};
    put32(h, kMediaMsgFlag);
    h[4] = 1; // message version
    h[6] = m.stream;
    put32(h + 12, m.seq);
    put32(h + 16, m.cmd);
    put32(h + 20, m.result);
    put32(h + 24, m.param);
    put64(h + 32, m.userdata);
    put32(h + 60, dataLen);
    out.insert(out.end(), h, h + sizeof h);
}

void encodeVideoV2(std::vector<uint8_t> &out, const MsgFields &m, const MediaFrame &f, uint64_t pts,
                   const VideoInfo &v, uint8_t type)
{
    uint8_t *h = beginV2(out, m, type, f.wireSize(), pts);
    put16(h + 16, v.codec);
    put16(h + 18, v.width);
    put16(h + 20, v.height);
    put16(h + 22, v.bitrateKbps);
    put16(h + 24, v.fps);
    put16(h + 26, v.gop);
    appendFrameBytes(out, f);
}

void encodeAudioV2(std::vector<uint8_t> &out, const MsgFields &m, const MediaFrame &f, uint64_t pts,
                   const AudioInfo &a)
{
    uint8_t *h = beginV2(out, m, kFrameAudio, audioSize(f, a.channels), pts);
    // Just the low 16 bits fit here; encodeAudioV1() sends all 32.
    put16(h + 16, uint16_t(a.codec));
    put16(h + 18, a.channels);
    put32(h + 20, a.sampleRate);
    put32(h + 24, a.bitWidth);
    appendAudioBytes(out, f, a.channels);
}

void encodeSdpV2(std::vector<uint8_t> &out, const MsgFields &m, const std::string &text)
{
    // Counts the closing zero: "abc" gives 4 bytes. An empty text gives 0, and the message still
    // goes out with its media header.
    const size_t n = text.empty() ? 0 : text.size() + 1;
    beginV2(out, m, kFrameSdp, n, 0);
    out.insert(out.end(), text.c_str(), text.c_str() + n);
}

void encodeVideoV1(std::vector<uint8_t> &out, const MsgFields &m, const MediaFrame &f, uint64_t pts,
                   const VideoInfo &v, uint8_t type)
{
    uint8_t *h = beginV1(out, m, v.v1StructSize, f.wireSize());
    put32(h, v.v1StructSize);
    put16(h + 4, v.codec);
    put16(h + 6, v.width);
    put16(h + 8, v.height);
    // Frame rate comes before bit rate here, the reverse of the order in encodeVideoV2().
    put16(h + 10, v.fps);
    put16(h + 12, v.bitrateKbps);
    put16(h + 14, type);
    put32(h + 16, uint32_t(f.wireSize()));
    // One byte in this version, so a gop of 300 is sent as 255; a plain cast would give 44.
    h[20] = uint8_t(v.gop > 0xFF ? 0xFF : v.gop);
    put64(h + 24, pts);
    appendFrameBytes(out, f);
}

void encodeAudioV1(std::vector<uint8_t> &out, const MsgFields &m, const MediaFrame &f, uint64_t pts,
                   const AudioInfo &a, uint32_t seq)
{
    uint8_t *h = beginV1(out, m, a.v1StructSize, audioSize(f, a.channels));
    // A 16-bit field here, while encodeVideoV1() writes the same size as 32 bits; kMaxV1StructSize
    // fits in both.
    put16(h, uint16_t(a.v1StructSize));
    h[2] = uint8_t(a.channels);
    put32(h + 4, a.codec);
    put32(h + 8, a.sampleRate);
    put32(h + 12, a.bitWidth);
    // The size after doubling: a 160-byte block sent with two channels is announced as 320.
    put32(h + 16, uint32_t(audioSize(f, a.channels)));
    put32(h + 20, seq);
    put64(h + 24, pts);
    appendAudioBytes(out, f, a.channels);
}

void encodePlain(std::vector<uint8_t> &out, const MsgFields &m, const uint8_t *data, size_t size)
{
    // Clears out first, so data must not point into that same vector. With size 0 data is never
    // read and may be null.
    begin(out, m, 0, size);
    if (size)
        out.insert(out.end(), data, data + size);
}

std::string liveSdpText(const VideoInfo &v, const AudioInfo &a)
{
    // Nothing is escaped, which works because the inserted values are numbers and fixed codec
    // names.
    return "{\"VideoEnable\":1,\"Video\":" + videoObject(v) + ",\"AudioEnable\":1,\"Audio\":" + audioObject(a) +
           "}";
}

std::string vodSdpText(uint8_t channel, uint32_t fileId, const VideoInfo &v, const AudioInfo &a)
{
    // to_string() promotes the 8-bit channel to int, so channel 1 appears as the digit 1 and not
    // as a raw character.
    return "{\"Channel\":" + std::to_string(channel) + ",\"FileID\":" + std::to_string(fileId) +
           ",\"VideoEnable\":1,\"AudioEnable\":1,\"Video\":" + videoObject(v) + ",\"Audio\":" + audioObject(a) +
           "}";
}

} // namespace testcam
