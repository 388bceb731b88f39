// Media headers into frames: fields as the camera sends them, and headers
// whose lengths or offsets point outside the received bytes. Buffers are
// allocated to their exact size so that any read beyond them is caught by
// AddressSanitizer.
#include <gtest/gtest.h>

#include <memory>

#include "dispatch_env.h"
#include "vukc_media_decode.h"

using namespace vukt;

namespace {

// Eight different values, so a data pointer that is off by even one byte shows up in the
// comparison.
const Bytes kData = {1, 2, 3, 4, 5, 6, 7, 8};
// The largest struct size for which the builders below really add padding.
constexpr uint32_t kMaxPad = 64;

// A heap copy of exactly b.size() bytes.
struct Exact {
    // Empty input still allocates one byte, while size stays 0.
    explicit Exact(const Bytes &b) : size(uint32_t(b.size())), buf(new uint8_t[b.size() ? b.size() : 1])
    {
        if (!b.empty())
            memcpy(buf.get(), b.data(), b.size());
    }
    uint32_t size;
    std::unique_ptr<uint8_t[]> buf;
};

// Builds a version 1 video payload: a 32-byte header, padding up to struct_size, then the data.
// Both struct_size and frame_size go into the header as given, even when they contradict the bytes
// that follow, which is how the refusal cases are made.
Bytes v1Video(uint32_t struct_size, uint32_t frame_size, const Bytes &data, uint16_t frame_type = 0)
{
    Bytes b(32, 0);
    put32(b, 0, struct_size);
    put16(b, 4, 265);
    put16(b, 6, 1280);
    put16(b, 8, 720);
    put16(b, 10, 15);
    put16(b, 12, 2048);
    put16(b, 14, frame_type);
    put32(b, 16, frame_size);
    b[20] = 30;
    // Eight different bytes, so a truncated or reordered timestamp cannot pass.
    put64(b, 24, 0x1122334455667788ull);
    // With struct_size 40, eight filler bytes push the data to offset 40. With 1000 nothing is
    // added, so the payload stays 40 bytes long and the offset points outside it.
    if (struct_size > 32 && struct_size <= kMaxPad) // larger offsets stay unbacked
        b.resize(struct_size, 0xEE);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// The audio counterpart, with only 16 bits for struct_size, so 0xFFFF is its largest offset. The
// default codec has a nonzero upper half to show that the decoder ignores it.
Bytes v1Audio(uint16_t struct_size, uint32_t frame_size, const Bytes &data, uint8_t chn = 0,
              uint32_t codec = 0x00010007)
{
    Bytes b(32, 0);
    put16(b, 0, struct_size);
    b[2] = chn;
    put32(b, 4, codec);
    put32(b, 8, 8000);
    put32(b, 12, 16);
    put32(b, 16, frame_size);
    put32(b, 20, 99);
    put64(b, 24, 777);
    if (struct_size > 32 && struct_size <= kMaxPad) // larger offsets stay unbacked
        b.resize(struct_size, 0xEE);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

} // namespace

TEST(MediaDecode, VersionTwoVideoAndAudioFields)
{
    const uint16_t video[6] = {96, 1920, 1080, 4096, 25, 50};
    // Has to outlive the use of f, whose data pointer leads into this buffer.
    Exact v(frameV2(0, kData, 0xABCDEF0123ull, video));
    vuk_frame_s f;
    ASSERT_EQ(vuk_decode_frame(v.buf.get(), v.size, &f), VUK_DECODE_OK);
    EXPECT_EQ(f.type, 0u);
    EXPECT_EQ(f.length, kData.size());
    // Points 40 bytes into the input, just after the header: the decoder hands out the received
    // bytes without copying them.
    EXPECT_EQ(f.data, v.buf.get() + 40);
    EXPECT_EQ(f.video.pts, 0xABCDEF0123ull);
    EXPECT_EQ(f.video.codec_id, 96);
    EXPECT_EQ(f.video.width, 1920);
    EXPECT_EQ(f.video.height, 1080);
    EXPECT_EQ(f.video.bitrate, 4096);
    EXPECT_EQ(f.video.framerate, 25);
    EXPECT_EQ(f.video.gop, 50);

    // Audio frames have their own fields from offset 16 on, so they are written by hand over what
    // frameV2 put there.
    Bytes a = frameV2(4, kData, 5);
    put16(a, 16, 7);
    put16(a, 18, 0); // no channel count: one channel
    put32(a, 20, 16000);
    put32(a, 24, 16);
    Exact ae(a);
    ASSERT_EQ(vuk_decode_frame(ae.buf.get(), ae.size, &f), VUK_DECODE_OK);
    EXPECT_EQ(f.type, 4u);
    EXPECT_EQ(f.audio.pts, 5u);
    EXPECT_EQ(f.audio.codec_id, 7);
    EXPECT_EQ(f.audio.chn_cnt, 1);
    EXPECT_EQ(f.audio.sample_rate, 16000u);
    EXPECT_EQ(f.audio.bit_width, 16u);
    put16(a, 18, 2);
    // Exact copied the earlier bytes, so the changed channel count needs a new buffer.
    Exact a2(a);
    ASSERT_EQ(vuk_decode_frame(a2.buf.get(), a2.size, &f), VUK_DECODE_OK);
    EXPECT_EQ(f.audio.chn_cnt, 2);
}

TEST(MediaDecode, VersionOneFields)
{
    // A struct size of 40 is larger than the 32 header bytes, which proves that the data is found
    // through that field and not at a fixed offset.
    Exact v(v1Video(40, uint32_t(kData.size()), kData, 1));
    vuk_frame_s f;
    ASSERT_EQ(vuk_decode_v1_video(v.buf.get(), v.size, &f), VUK_DECODE_OK);
    EXPECT_EQ(f.type, 1u);
    EXPECT_EQ(f.data, v.buf.get() + 40);
    EXPECT_EQ(f.length, kData.size());
    EXPECT_EQ(f.video.codec_id, 265);
    EXPECT_EQ(f.video.width, 1280);
    EXPECT_EQ(f.video.height, 720);
    EXPECT_EQ(f.video.framerate, 15);
    EXPECT_EQ(f.video.bitrate, 2048);
    EXPECT_EQ(f.video.gop, 30);
    EXPECT_EQ(f.video.pts, 0x1122334455667788ull);

    Exact a(v1Audio(32, uint32_t(kData.size()), kData, 0, 0x00010007));
    ASSERT_EQ(vuk_decode_v1_audio(a.buf.get(), a.size, &f), VUK_DECODE_OK);
    // The builder writes no frame type for audio; the decoder sets 4 itself, the same value as
    // version 2 audio.
    EXPECT_EQ(f.type, 4u);
    EXPECT_EQ(f.data, a.buf.get() + 32);
    EXPECT_EQ(f.audio.codec_id, 7); // the low half only
    EXPECT_EQ(f.audio.chn_cnt, 1);
    EXPECT_EQ(f.audio.sample_rate, 8000u);
    EXPECT_EQ(f.audio.bit_width, 16u);
    EXPECT_EQ(f.audio.pts, 777u);
}

TEST(MediaDecode, HostileHeadersAreRefused)
{
    using Decoder = int (*)(uint8_t *, uint32_t, vuk_frame_s *);
    struct Case {
        const char *name;
        Decoder decode;
        Bytes payload;
        int rc;
    };
    // Several lengths are picked to wrap in 32 bits. V2LengthWraps gives 40 + 0xFFFFFFD8 = 0, and
    // V1VideoSumWraps gives 40 + 0xFFFFFFF8 = 32, which looks as if it fits the 48 bytes present.
    // V1VideoOffsetPastEnd has a frame size of 0, so the offset alone must be refused. A length
    // below what was sent is accepted, as V2ShorterThanSent shows with 3 of 8 bytes.
    const std::vector<Case> cases = {
        {"V2Short", vuk_decode_frame, Bytes(39, 0), VUK_DECODE_BAD_LENGTH},
        {"V2LengthOneTooMany", vuk_decode_frame, frameV2(0, kData, 0, nullptr, 9), VUK_DECODE_BAD_LENGTH},
        {"V2LengthHuge", vuk_decode_frame, frameV2(1, kData, 0, nullptr, 0xFFFFFFFF), VUK_DECODE_BAD_LENGTH},
        {"V2LengthWraps", vuk_decode_frame, frameV2(4, kData, 0, nullptr, 0xFFFFFFD8), VUK_DECODE_BAD_LENGTH},
        {"V2SdpTooLong", vuk_decode_frame, frameV2(5, kData, 0, nullptr, 100), VUK_DECODE_BAD_LENGTH},
        {"V2ExactFit", vuk_decode_frame, frameV2(2, kData), VUK_DECODE_OK},
        {"V2ShorterThanSent", vuk_decode_frame, frameV2(2, kData, 0, nullptr, 3), VUK_DECODE_OK},
        {"V2HeaderOnlyVideo", vuk_decode_frame, frameV2(0, {}), VUK_DECODE_OK},
        {"V1VideoShort", vuk_decode_v1_video, Bytes(31, 0), VUK_DECODE_BAD_LENGTH},
        {"V1VideoOffsetPastEnd", vuk_decode_v1_video, v1Video(1000, 0, kData), VUK_DECODE_BAD_LENGTH},
        {"V1VideoSizePastEnd", vuk_decode_v1_video, v1Video(32, 9, kData), VUK_DECODE_BAD_LENGTH},
        {"V1VideoSumWraps", vuk_decode_v1_video, v1Video(40, 0xFFFFFFF8, kData), VUK_DECODE_BAD_LENGTH},
        {"V1VideoOffsetHuge", vuk_decode_v1_video, v1Video(0xFFFFFFFF, 1, {}), VUK_DECODE_BAD_LENGTH},
        {"V1VideoExactFit", vuk_decode_v1_video, v1Video(32, 8, kData), VUK_DECODE_OK},
        {"V1AudioShort", vuk_decode_v1_audio, Bytes(31, 0), VUK_DECODE_BAD_LENGTH},
        {"V1AudioOffsetPastEnd", vuk_decode_v1_audio, v1Audio(0xFFFF, 0, kData), VUK_DECODE_BAD_LENGTH},
        {"V1AudioSizePastEnd", vuk_decode_v1_audio, v1Audio(32, 9, kData), VUK_DECODE_BAD_LENGTH},
        {"V1AudioSizeHuge", vuk_decode_v1_audio, v1Audio(36, 0xFFFFFFFF, kData), VUK_DECODE_BAD_LENGTH},
        {"V1AudioExactFit", vuk_decode_v1_audio, v1Audio(36, 8, kData), VUK_DECODE_OK},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Exact e(c.payload);
        vuk_frame_s f;
        // Fatal on a mismatch, since f starts uninitialised and the checks below would read it.
        ASSERT_EQ(c.decode(e.buf.get(), e.size, &f), c.rc);
        if (c.rc != VUK_DECODE_OK)
            continue;
        // Every byte the frame names lies inside the buffer, and they are
        // the bytes that were sent.
        EXPECT_GE(f.data, e.buf.get());
        // Equality is allowed: in V2HeaderOnlyVideo the length is 0 and data points just past the
        // last byte.
        EXPECT_LE(f.data + f.length, e.buf.get() + e.size);
        // Must hold before the next line, which steps f.length bytes into kData and would
        // otherwise run past its end.
        ASSERT_LE(f.length, kData.size());
        EXPECT_EQ(Bytes(f.data, f.data + f.length), Bytes(kData.begin(), kData.begin() + f.length));
    }
}

TEST(MediaDecode, DispatcherDropsFramesThatDoNotFit)
{
    Recorder rec;
    // The message headers are sound here, so it is the media header that gets each one dropped.
    // The 20-byte payload is shorter than the 40-byte version 2 header, and the audio offset of
    // 200 lies beyond its 40-byte payload.
    const std::vector<std::pair<uint8_t, Bytes>> msgs = {
        {0, message(0x11011002, frameV2(0, kData, 0, nullptr, 9))},
        {0, message(0x11011002, Bytes(20, 0))},
        {0, message(0x10061002, v1Video(32, 100, kData))},
        {0, message(0x10081002, v1Audio(200, 1, kData))},
        {8, message(0x11031006, frameV2(4, kData, 0, nullptr, 0x7FFFFFFF))},
    };
    for (const auto &m : msgs) {
        rec.logs.clear();
        Exact e(m.second);
        _func_recv_data_callback(nullptr, 0, m.first, e.buf.get(), e.size, nullptr);
        EXPECT_TRUE(rec.logged("drop frame not fitting")) << std::hex << m.second[16];
    }
    EXPECT_TRUE(rec.events.empty());

    // A well-formed version 1 video frame still arrives, data 40 bytes in.
    Exact ok(message(0x10061002, v1Video(40, uint32_t(kData.size()), kData), 0, 0, 1));
    _func_recv_data_callback(nullptr, 2, 0, ok.buf.get(), ok.size, nullptr);
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_EQ(rec.events[0].data, kData);
    EXPECT_EQ(rec.events[0].stream, 1);
    // The callback received a pointer into the message buffer itself, so the frame is valid only
    // as long as that buffer.
    EXPECT_EQ(rec.events[0].frame.data, ok.buf.get() + 64 + 40);
}
