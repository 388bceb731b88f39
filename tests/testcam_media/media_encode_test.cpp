// Every media message of the camera as the station's client reads it: the
// client's dispatcher and decoders are the oracle.
#include <gtest/gtest.h>

#include <QString>

#include "KMessageParse.h"
#include "client_sink.h"
#include "media_encode.h"
#include "vukc_media_decode.h"
#include "vukc_msg_header.h"

using namespace testcam;

namespace {

// One message to encode and read back. version and audio choose the encoder; playback rows use the
// version 2 encoders under the playback command.
struct Case {
    const char *name;
    int version;       // 1 or 2
    bool vod;          // playback message (stream 8)
    bool audio;
    // Indexes the audio blocks or the pictures, depending on audio. Pictures 0 and 50 are key
    // frames, so 1, 7 and 51 give P frames.
    size_t frameIndex; // in the source
    uint32_t padding;
};

const Case kCases[] = {
    {"v2 live key", 2, false, false, 0, 0},      {"v2 live P", 2, false, false, 1, 0},
    {"v2 live padded key", 2, false, false, 50, 7000},
    {"v2 live audio", 2, false, true, 3, 0},     {"v1 live key", 1, false, false, 0, 0},
    {"v1 live P", 1, false, false, 7, 3},        {"v1 live audio", 1, false, true, 9, 0},
    {"playback key", 2, true, false, 50, 0},     {"playback P", 2, true, false, 51, 100},
    {"playback audio", 2, true, true, 0, 0},
};

class Encode : public ::testing::TestWithParam<Case> {};

} // namespace

// Encodes one frame as the row says, checks the raw header, then passes the message through the
// client and compares the decoded fields and bytes with what went in.
TEST_P(Encode, ClientDecodesSameFieldsAndBytes)
{
    const Case &c = GetParam();
    const MediaSource &src = standardSource();
    MediaFrame f = c.audio ? src.audio[c.frameIndex] : src.video[c.frameIndex];
    // Set before the expected bytes are built, so the filler is part of them: the client has to
    // hand on picture and padding as one piece of data.
    f.padding = c.padding;
    std::vector<uint8_t> expect;
    appendFrameBytes(expect, f);

    VideoInfo v = videoInfoOf(src);
    v.bitrateKbps = 2048;
    AudioInfo a = audioInfoOf(src);
    MsgFields m;
    // Live and playback are told apart by different header fields. A live callback gets the
    // header's stream, here 1; a playback callback gets param, here 77, while the header's stream
    // stays 0.
    m.stream = c.vod ? 0 : 1;
    m.param = c.vod ? 77 : 0;
    m.cmd = c.vod ? kCmdVodData : c.version == 2 ? kCmdLiveData : c.audio ? kCmdV1AudioData : kCmdV1VideoData;
    // Needs more than 32 bits, so a time stamp cut on the way would show: its low half alone is
    // 0x3456789A.
    const uint64_t pts = 0x123456789AULL;
    std::vector<uint8_t> msg;
    if (c.audio)
        c.version == 2 ? encodeAudioV2(msg, m, f, pts, a) : encodeAudioV1(msg, m, f, pts, a, 5);
    else
        c.version == 2 ? encodeVideoV2(msg, m, f, pts, v, f.key ? kFrameIdr : kFrameP)
                       : encodeVideoV1(msg, m, f, pts, v, f.key ? kFrameIdr : kFrameP);

    // Must hold before the header is copied out below, since only a valid message is sure to
    // contain a whole one.
    ASSERT_EQ(vuk_check_msg_valid(msg.data(), uint32_t(msg.size())), 1);
    vuk_msg_header_s h;
    memcpy(&h, msg.data(), sizeof h);
    EXPECT_EQ(h.cmd, m.cmd);
    EXPECT_EQ(h.param, m.param);
    EXPECT_EQ(h.stream, m.stream);

    cmt::ClientSink sink;
    // Channel 3 is named only in this call, so the channel seen at the callback has to come from
    // the transport and not from the message.
    sink.deliver(3, c.vod ? kStreamVod : 1, 0, msg.data(), msg.size());
    const std::vector<cmt::Got> got = sink.take();
    ASSERT_EQ(got.size(), 1u);
    const cmt::Got &g = got[0];
    EXPECT_EQ(g.kind, c.vod ? cmt::Got::Vod : cmt::Got::Live);
    EXPECT_EQ(g.channel, 3);
    EXPECT_EQ(g.id, c.vod ? 77u : 1u);
    ASSERT_TRUE(g.hasFrame);
    // Compares length and content at once, so a wrong data offset or a lost tail fails here.
    EXPECT_EQ(g.data, expect);
    if (c.audio) {
        EXPECT_EQ(g.frame.type, uint32_t(VUK_FRAME_AUDIO));
        EXPECT_EQ(g.frame.audio.pts, pts);
        EXPECT_EQ(g.frame.audio.codec_id, kCodecG711A);
        EXPECT_EQ(g.frame.audio.chn_cnt, 1);
        EXPECT_EQ(g.frame.audio.sample_rate, 8000u);
        EXPECT_EQ(g.frame.audio.bit_width, kBitWidth16);
    } else {
        EXPECT_EQ(g.frame.type, uint32_t(f.key ? VUK_FRAME_VIDEO_IDR : VUK_FRAME_VIDEO_P));
        EXPECT_EQ(g.frame.video.pts, pts);
        EXPECT_EQ(g.frame.video.codec_id, kCodecH264);
        EXPECT_EQ(g.frame.video.width, 320);
        EXPECT_EQ(g.frame.video.height, 240);
        EXPECT_EQ(g.frame.video.bitrate, 2048);
        EXPECT_EQ(g.frame.video.framerate, 25);
        EXPECT_EQ(g.frame.video.gop, 50);
    }
}

INSTANTIATE_TEST_SUITE_P(Messages, Encode, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) {
                             // Test names may hold only letters, digits and underscores, so "v2
                             // live key" becomes v2_live_key. Row names must still differ after
                             // this replacement.
                             std::string n = i.param.name;
                             for (char &ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

namespace {

// What a camera may vary, one change per row, and what the client must make of it.
struct ShapeCase {
    const char *name;
    int version;
    bool audio;
    MediaShape shape;
    uint8_t type;        // picture type sent
    bool delivered;      // the client hands the frame on
    // The wanted values from here on are read only when delivered is true; rows the client drops
    // leave them 0.
    uint32_t wantType;   // frame type at the callback
    uint16_t wantCodec;
    uint16_t wantChannels;
};

// Gives the default shape with one change applied. The lambdas in the table capture nothing, so
// they convert to this plain function pointer.
MediaShape shaped(void (*f)(MediaShape &))
{
    MediaShape s;
    f(s);
    return s;
}

// The rows also record how the client treats odd values: a channel count of 0 is reported as 1,
// and an audio codec of 0x00010007 is cut to its low 16 bits, 7. A VIDR picture gets through in
// version 1 but not in version 2, so tests that send one have to use version 1.
const ShapeCase kShapes[] = {
    {"v1 video struct 40", 1, false, shaped([](MediaShape &s) { s.v1StructSize = 40; }), kFrameP, true, VUK_FRAME_VIDEO_P, kCodecH264, 0},
    {"v1 video struct 1024", 1, false, shaped([](MediaShape &s) { s.v1StructSize = 1024; }), kFrameIdr, true, VUK_FRAME_VIDEO_IDR, kCodecH264, 0},
    {"v1 audio struct 40", 1, true, shaped([](MediaShape &s) { s.v1StructSize = 40; }), 0, true, VUK_FRAME_AUDIO, kCodecG711A, 1},
    {"v1 audio two channels", 1, true, shaped([](MediaShape &s) { s.audioChannels = 2; }), 0, true, VUK_FRAME_AUDIO, kCodecG711A, 2},
    {"v2 audio two channels", 2, true, shaped([](MediaShape &s) { s.audioChannels = 2; }), 0, true, VUK_FRAME_AUDIO, kCodecG711A, 2},
    {"v1 audio no channel count", 1, true, shaped([](MediaShape &s) { s.audioChannels = 0; }), 0, true, VUK_FRAME_AUDIO, kCodecG711A, 1},
    {"v2 audio no channel count", 2, true, shaped([](MediaShape &s) { s.audioChannels = 0; }), 0, true, VUK_FRAME_AUDIO, kCodecG711A, 1},
    {"v1 audio codec above 16 bits", 1, true, shaped([](MediaShape &s) { s.audioCodec = 0x00010007; }), 0, true, VUK_FRAME_AUDIO, 7, 1},
    {"v2 audio codec above 16 bits", 2, true, shaped([](MediaShape &s) { s.audioCodec = 0x00010007; }), 0, true, VUK_FRAME_AUDIO, 7, 1},
    {"v1 B picture", 1, false, MediaShape(), kFrameB, true, VUK_FRAME_VIDEO_B, kCodecH264, 0},
    {"v2 B picture", 2, false, MediaShape(), kFrameB, true, VUK_FRAME_VIDEO_B, kCodecH264, 0},
    {"v1 VIDR picture", 1, false, MediaShape(), kFrameVidr, true, VUK_FRAME_VIDEO_VIDR, kCodecH264, 0},
    {"v2 VIDR picture", 2, false, MediaShape(), kFrameVidr, false, 0, 0, 0},
};

class EncodeShape : public ::testing::TestWithParam<ShapeCase> {};

} // namespace

TEST_P(EncodeShape, ClientDecodesWhatTheCameraVaries)
{
    const ShapeCase &c = GetParam();
    const MediaSource &src = standardSource();
    // The type sent is only a label. An IDR row takes picture 0, a real key frame; B, VIDR and P
    // rows all take picture 3, whose bytes are those of a P frame.
    const MediaFrame f = c.audio ? src.audio[2] : src.video[c.type == kFrameIdr ? 0 : 3];
    std::vector<uint8_t> expect, mono;
    appendFrameBytes(mono, f);
    // The source is mono with one byte per sample, so for two channels each byte appears twice in
    // a row: a, b becomes a, a, b, b. A count of 0 still sends one copy.
    for (uint8_t b : mono)
        expect.insert(expect.end(), c.shape.audioChannels == 2 ? 2 : 1, b);

    const VideoInfo v = videoInfoOf(src, c.shape);
    const AudioInfo a = audioInfoOf(src, c.shape);
    MsgFields m;
    m.stream = 2;
    m.cmd = c.version == 2 ? kCmdLiveData : c.audio ? kCmdV1AudioData : kCmdV1VideoData;
    std::vector<uint8_t> msg;
    if (c.audio)
        c.version == 2 ? encodeAudioV2(msg, m, f, 9, a) : encodeAudioV1(msg, m, f, 9, a, 1);
    else
        c.version == 2 ? encodeVideoV2(msg, m, f, 9, v, c.type) : encodeVideoV1(msg, m, f, 9, v, c.type);
    // In version 1 the data follows a struct whose size the camera chooses. With 40 or 1024 bytes
    // the data begins at a different place, and the total shows that nothing else was put between.
    if (c.version == 1)
        EXPECT_EQ(msg.size(), kMediaMsgHeaderLen + c.shape.v1StructSize + expect.size());

    // On transport stream 1; the header names stream 2, which the callback gets.
    cmt::ClientSink sink;
    sink.deliver(0, 1, 0, msg.data(), msg.size());
    const std::vector<cmt::Got> got = sink.take();
    // A dropped frame leaves no entry at all, so the checks below, which read the first one, must
    // not run.
    if (!c.delivered) {
        EXPECT_TRUE(got.empty());
        return;
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, 2u);
    ASSERT_TRUE(got[0].hasFrame);
    const vuk_frame_s &fr = got[0].frame;
    EXPECT_EQ(fr.type, c.wantType);
    EXPECT_EQ(got[0].data, expect) << "the data starts after the filler and has every channel";
    if (c.audio) {
        EXPECT_EQ(fr.audio.codec_id, c.wantCodec);
        EXPECT_EQ(fr.audio.chn_cnt, c.wantChannels);
    } else {
        EXPECT_EQ(fr.video.codec_id, c.wantCodec);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, EncodeShape, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<ShapeCase> &i) {
                             std::string n = i.param.name;
                             for (char &ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

// An empty description looks different in each version: version 2 still carries its media header,
// version 1 is the bare message header. The client must take both without calling back.
TEST(EncodeSdp, EmptyDescriptionsReachNoCallback)
{
    std::vector<uint8_t> v2, v1;
    MsgFields m;
    m.cmd = kCmdLiveData;
    encodeSdpV2(v2, m, std::string());
    ASSERT_EQ(v2.size(), kMediaMsgHeaderLen + kMediaHeaderV2Len) << "a header saying length 0, no data";
    m.cmd = kCmdV1EncodeInfo;
    encodePlain(v1, m, nullptr, 0);
    cmt::ClientSink sink;
    EXPECT_TRUE(sink.deliver(0, 0, kWireFrameCmd, v2.data(), v2.size()));
    EXPECT_TRUE(sink.deliver(0, 0, kWireFrameCmd, v1.data(), v1.size()));
    EXPECT_TRUE(sink.take().empty());
}

TEST(EncodeSdp, LiveDescriptionsBothVersionsParse)
{
    const MediaSource &src = standardSource();
    const std::string text = liveSdpText(videoInfoOf(src), audioInfoOf(src));
    std::vector<uint8_t> v2, v1;
    MsgFields m;
    m.cmd = kCmdLiveData;
    encodeSdpV2(v2, m, text);
    m.cmd = kCmdV1EncodeInfo;
    // The length counts the closing zero, because encodePlain sends just the bytes it is given.
    // encodeSdpV2 gets the string itself, and both messages must arrive with the zero, as the size
    // check below expects.
    encodePlain(v1, m, reinterpret_cast<const uint8_t *>(text.c_str()), text.size() + 1);
    cmt::ClientSink sink;
    sink.deliver(0, 0, kWireFrameCmd, v2.data(), v2.size());
    sink.deliver(0, 0, kWireFrameCmd, v1.data(), v1.size());
    for (const cmt::Got &g : sink.take()) {
        ASSERT_TRUE(g.hasFrame);
        EXPECT_EQ(g.frame.type, uint32_t(VUK_FRAME_SDP));
        ASSERT_EQ(g.data.size(), text.size() + 1);
        EXPECT_EQ(g.data.back(), 0);
        // Fresh for each message, so values parsed from the first version cannot satisfy the
        // checks on the second.
        KVideoEncPara video;
        KAudioEncPara audio;
        ASSERT_EQ(KMessageParse::parseLiveSdp(reinterpret_cast<const char *>(g.data.data()), int(g.data.size()),
                                              video, audio),
                  0);
        EXPECT_EQ(video.encoder, 1);
        EXPECT_EQ(video.width, 320);
        EXPECT_EQ(video.height, 240);
        EXPECT_EQ(audio.encoder, 33);
        EXPECT_EQ(audio.sampleRate, 8000);
        EXPECT_EQ(audio.bitWidth, 16);
        EXPECT_EQ(audio.channelCount, 1);
    }
}

// Takes the text straight to the parser, without a message around it. Channel 2 and file id 9 are
// unlike each other, so swapped fields would show. The length leaves out the closing zero here,
// unlike in the live test.
TEST(EncodeSdp, PlaybackDescriptionParses)
{
    const MediaSource &src = standardSource();
    const std::string text = vodSdpText(2, 9, videoInfoOf(src), audioInfoOf(src));
    VodSdp sdp;
    ASSERT_EQ(KMessageParse::parseVodSdp(text.c_str(), int(text.size()), sdp), 0);
    EXPECT_EQ(sdp.Channel, 2);
    EXPECT_EQ(sdp.FileID, 9);
    EXPECT_TRUE(sdp.HasVideo);
    EXPECT_TRUE(sdp.HasAudio);
    EXPECT_EQ(sdp.Video.encoder, 1);
    EXPECT_EQ(sdp.Video.width, 320);
    EXPECT_EQ(sdp.Audio.encoder, 33);
}

// A playback message with no body is not ignored like an empty live description: the client calls
// the playback callback with a null frame, and the id from param, 4, tells which playback has
// ended.
TEST(EncodeSdp, EmptyPlaybackMessageIsTheEnd)
{
    std::vector<uint8_t> msg;
    MsgFields m;
    m.cmd = kCmdVodData;
    m.param = 4;
    encodePlain(msg, m, nullptr, 0);
    ASSERT_EQ(msg.size(), kMediaMsgHeaderLen);
    cmt::ClientSink sink;
    sink.deliver(1, kStreamVod, kWireFrameCmd, msg.data(), msg.size());
    const std::vector<cmt::Got> got = sink.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, cmt::Got::Vod);
    EXPECT_EQ(got[0].id, 4u);
    EXPECT_FALSE(got[0].hasFrame);
}
