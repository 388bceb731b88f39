/*
 * Feeds the TypeHelper conversions tables of raw values from the two camera protocols and compares
 * what comes out. Many outputs are preloaded with a marker such as 77, 88, 1000 or -1, so an input
 * the conversion does not know shows as the marker still standing. The two state conversions
 * instead turn unknown input into 17 and log one Qt warning, which WarningCount observes by
 * replacing the process-wide message handler while it lives.
 */
#include "TypeHelper.h"

#include <gtest/gtest.h>

#include <QtGlobal>

#include <vector>

namespace {

// Counts Qt warnings while alive.
class WarningCount
{
public:
    // Instances must not overlap: a nested one would save this class's own handler as the previous
    // one, and the original would never be restored. s_last is not reset here, so last() means
    // something only after count() has risen.
    WarningCount() { s_count = 0; s_prev = qInstallMessageHandler(handler); }
    ~WarningCount() { qInstallMessageHandler(s_prev); }
    int count() const { return s_count; }
    static QString last() { return s_last; }

private:
    // Qt takes a plain function pointer, which is why the state is static. Messages are not passed
    // on to the previous handler, so other output is swallowed while an instance lives.
    static void handler(QtMsgType type, const QMessageLogContext &, const QString &msg)
    {
        if (type == QtWarningMsg) {
            ++s_count;
            s_last = msg;
        }
    }
    static int s_count;
    static QString s_last;
    static QtMessageHandler s_prev;
};
int WarningCount::s_count = 0;
QString WarningCount::s_last;
QtMessageHandler WarningCount::s_prev = nullptr;

TEST(TypeHelper, SecondProtocolStates)
{
    // States 1 to 3 keep their number and 4 to 10 move up by one (4 gives 5, 10 gives 11), so no
    // state here yields 4. Values on either side of that range, 0 and 11 among them, give 17.
    const std::vector<std::pair<int, int>> table = {{1, 1},  {2, 2},  {3, 3},  {4, 5},   {5, 6},  {6, 7},
                                                    {7, 8},  {8, 9},  {9, 10}, {10, 11}, {0, 17}, {11, 17},
                                                    {-1, 17}, {100, 17}};
    for (const auto &row : table) {
        SCOPED_TRACE(row.first);
        WarningCount w;
        KChannelStatus out = KCS_CONNECTING;
        TypeHelper::transform(row.first, out);
        EXPECT_EQ(out, row.second);
        const bool unmapped = row.second == 17;
        EXPECT_EQ(w.count(), unmapped ? 1 : 0);
        if (unmapped) {
            // The warning must carry the raw input, not the 17 it was turned into: input 11 logs
            // "status = 11".
            EXPECT_EQ(WarningCount::last(), QStringLiteral("status = %1").arg(row.first));
        }
    }
}

TEST(TypeHelper, VukpResults)
{
    // These codes follow no arithmetic rule (112 gives 13, 113 gives 12), so each pair is listed.
    // 105, 0 and 255 stand for the unmapped codes.
    const std::vector<std::pair<int, int>> table = {
        {100, 1}, {106, 2},  {112, 13}, {113, 12}, {114, 6},  {115, 3},  {116, 7}, {117, 8},
        {118, 9}, {119, 4},  {120, 5},  {121, 10}, {133, 11}, {105, 17}, {0, 17},  {255, 17}};
    for (const auto &row : table) {
        SCOPED_TRACE(row.first);
        WarningCount w;
        KChannelStatus out = KCS_UNCONNECTED;
        TypeHelper::transformV2(static_cast<vuk_ret_code_e>(row.first), out);
        EXPECT_EQ(out, row.second);
        EXPECT_EQ(w.count(), row.second == 17 ? 1 : 0);
    }
}

TEST(TypeHelper, SecondProtocolFrames)
{
    unsigned char bytes[4] = {1, 2, 3, 4};
    // The initialiser is positional. Each byte of the timestamp differs, so cutting it to 32 bits
    // would show as 0x05060708.
    dor_video_frame_s v{bytes, 4, 2, 1920, 1080, 25, 4096, 1, 0, 0x0102030405060708ULL};
    KVideoFrame kv;
    TypeHelper::transformDorcVideoFrame(v, kv);
    // Compares addresses: the converted frame points at the caller's buffer and holds no copy, so
    // it is usable only while that buffer lives.
    EXPECT_EQ(kv.data, bytes);
    EXPECT_EQ(kv.length, 4u);
    EXPECT_EQ(kv.codec, 2u);
    EXPECT_EQ(kv.width, 1920u);
    EXPECT_EQ(kv.height, 1080u);
    EXPECT_EQ(kv.framerate, 25u);
    EXPECT_EQ(kv.bitrate, 4096u);
    EXPECT_EQ(kv.frameType, 1u);
    EXPECT_EQ(kv.pts, 0x0102030405060708ULL);

    for (uint32_t channels : {0u, 2u}) {
        dor_audio_frame_s a{bytes, 2, 34, 8000, 1, {channels, 0}, 99};
        KAudioFrame ka;
        ka.channels = 5;
        TypeHelper::transformDorcAudioFrame(a, ka);
        EXPECT_EQ(ka.data, bytes);
        EXPECT_EQ(ka.length, 2u);
        EXPECT_EQ(ka.codec, 34u);
        EXPECT_EQ(ka.sampleRate, 8000u);
        EXPECT_EQ(ka.bitWidth, 1u);
        EXPECT_EQ(ka.channels, 1u); // always mono
        EXPECT_EQ(ka.pts, 99u);
    }
}

TEST(TypeHelper, VukpFrames)
{
    uint8_t bytes[8] = {};
    struct VideoCase
    {
        uint32_t type;
        uint16_t codec;
        uint32_t wantCodec;
    } videos[] = {{0, 1, 1}, {1, 5, 5}, {2, 0, 0}, {3, 6, 77}, {1, 0xFFFF, 77}};
    for (const VideoCase &vc : videos) {
        SCOPED_TRACE(vc.codec);
        vuk_frame_s f{};
        f.type = vc.type;
        f.length = 8;
        f.data = bytes;
        f.video.pts = 123;
        f.video.codec_id = vc.codec;
        f.video.width = 65535;
        f.video.height = 720;
        f.video.bitrate = 60000;
        f.video.framerate = 30;
        KVideoFrame out;
        out.codec = 77;
        TypeHelper::transformVukcVideoFrame(f, out);
        EXPECT_EQ(out.data, bytes);
        EXPECT_EQ(out.length, 8u);
        EXPECT_EQ(out.codec, vc.wantCodec);
        EXPECT_EQ(out.width, 65535u);
        EXPECT_EQ(out.height, 720u);
        EXPECT_EQ(out.bitrate, 60000u);
        EXPECT_EQ(out.framerate, 30u);
        EXPECT_EQ(out.frameType, vc.type);
        EXPECT_EQ(out.pts, 123u);
    }
    struct AudioCase
    {
        uint16_t codec;
        uint32_t bits;
        uint32_t wantCodec;
        uint32_t wantBits;
    } audios[] = {{3, 0, 3, 0}, {4, 2, 4, 2}, {9, 3, 77, 88}};
    for (const AudioCase &ac : audios) {
        vuk_frame_s f{};
        f.type = VUK_FRAME_AUDIO;
        f.length = 2;
        f.data = bytes;
        f.audio.pts = 5;
        f.audio.codec_id = ac.codec;
        f.audio.chn_cnt = 2;
        f.audio.sample_rate = 16000;
        f.audio.bit_width = ac.bits;
        KAudioFrame out;
        out.codec = 77;
        out.bitWidth = 88;
        TypeHelper::transformVukcAudioFrame(f, out);
        EXPECT_EQ(out.codec, ac.wantCodec);
        EXPECT_EQ(out.bitWidth, ac.wantBits);
        EXPECT_EQ(out.channels, 2u);
        EXPECT_EQ(out.sampleRate, 16000u);
        EXPECT_EQ(out.pts, 5u);
        EXPECT_EQ(out.length, 2u);
    }
}

TEST(TypeHelper, CommandsKindsAndRates)
{
    // Runs past both ends of the command range. Commands 16 to 19 exist for the second protocol
    // only: there they keep their number, while the vukp result stays at 255.
    for (int c = -1; c <= 21; ++c) {
        SCOPED_TRACE(c);
        int dorc = 1000;
        TypeHelper::transformDorcPtzCommand(static_cast<KPtzCommand>(c), dorc);
        EXPECT_EQ(dorc, (c >= 0 && c <= 19) ? c : 1000);
        vuk_cmd_ptz_e vukc = VUK_CMD_PTZ_MAX;
        TypeHelper::transformVukcPtzCommand(static_cast<KPtzCommand>(c), vukc);
        EXPECT_EQ(static_cast<int>(vukc), (c >= 0 && c <= 15) ? c : 255);
    }
    for (int kind : {1, 2, 4}) {
        int source = 0;
        TypeHelper::transformLanServiceKind(static_cast<dor_lan_srv_e>(kind), source);
        EXPECT_EQ(source, kind);
    }
    // 7999 and 96000 check that a rate is matched exactly and not rounded to a neighbour; unknown
    // rates leave -1 untouched.
    for (int rate : {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 0, 7999, 96000}) {
        int out = -1;
        TypeHelper::transformSampleRate(rate, out);
        const bool known = rate == 8000 || rate == 11025 || rate == 16000 || rate == 22050 || rate == 24000 ||
                           rate == 32000 || rate == 44100 || rate == 48000;
        EXPECT_EQ(out, known ? rate : -1);
    }
}

} // namespace
