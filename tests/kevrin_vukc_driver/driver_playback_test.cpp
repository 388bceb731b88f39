// Playback and download of the driver against the test camera, which plays
// its built-in recording (25 pictures/s, key frame every 50, A-law blocks
// of 40 ms) from any time span with pts = span start in calendar ms + media
// time, and sends downloads eight times faster, ended by an empty message.
#include <atomic>
#include <chrono>
#include <thread>

#include "driver_fixture.h"
#include "media_source.h"
#include "record_query.h"

namespace {

using namespace drivertest;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new camtest::KeysEnv);

constexpr uint32_t kVodStart = 0x11021001, kVodStop = 0x11021002, kVodPause = 0x11021003,
                   kVodResume = 0x11021004, kVodSeek = 0x11021005, kDlStart = 0x11021007, kDlStop = 0x11021008,
                   kVodSpeed = 0x11021009;

const testcam::MediaSource &src() { return testcam::standardSource(); }

std::string bytesOf(const testcam::MediaFrame &f) { return std::string(reinterpret_cast<const char *>(f.data), f.size); }

// Calendar milliseconds of a local time, as the camera counts them.
uint64_t cameraMs(const QDateTime &t)
{
    int64_t secs = 0;
    EXPECT_TRUE(testcam::parseRecordTime(t.toString("yyyyMMdd'T'HHmmss").toStdString(), secs));
    return uint64_t(secs) * 1000;
}

struct Frame {
    uint32_t type = 0, length = 0;
    uint64_t pts = 0;
    std::string data;
    bool video() const { return type != KFRAME_TYPE_AUDIO; }
};

// Reads one playback (or download) frame into a record of the documented size.
class Reader {
public:
    Reader(VUKCDeviceImpl &d, bool download) : d_(d), download_(download), buf_(VUKCDeviceImpl::VodFrameRecordSize) {}

    KRetError next(Frame &out, int timeoutMs)
    {
        KFrameHeader *f = reinterpret_cast<KFrameHeader *>(buf_.data());
        const KRetError r = download_ ? d_.vodReadDLFrame(0, f, timeoutMs) : d_.vodReadFrame(0, f, timeoutMs);
        if (r == KRET_OK)
            out = {f->type, f->length, f->pts,
                   std::string(reinterpret_cast<const char *>(buf_.data() + KFRAME_DATA_OFFSET), f->length)};
        return r;
    }
    // The next video frame, skipping sound; false after 10 s without one.
    bool nextVideo(Frame &out)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end)
            if (next(out, 500) == KRET_OK && out.video())
                return true;
        return false;
    }
    // Everything queued now; stops at the first read that waits timeoutMs.
    std::vector<Frame> drain(int timeoutMs)
    {
        std::vector<Frame> out;
        Frame f;
        for (int i = 0; i < 10000 && next(f, timeoutMs) == KRET_OK; ++i)
            out.push_back(f);
        return out;
    }

private:
    VUKCDeviceImpl &d_;
    bool download_;
    std::vector<uint8_t> buf_;
};

// The picture the camera sends at a media position (ms from the span start).
const testcam::MediaFrame &pictureAt(uint64_t ms) { return src().video[(ms / src().frameMs()) % src().video.size()]; }

// Video frames follow each other picture by picture, each the recording's.
void expectConsecutive(const std::vector<Frame> &frames, uint64_t base)
{
    const Frame *last = nullptr;
    for (const Frame &f : frames) {
        if (!f.video())
            continue;
        ASSERT_GE(f.pts, base);
        EXPECT_EQ(f.data, bytesOf(pictureAt(f.pts - base))) << "pts " << f.pts;
        EXPECT_EQ(f.type, pictureAt(f.pts - base).key ? 0u : 1u) << "pts " << f.pts;
        if (last) {
            EXPECT_EQ(f.pts, last->pts + src().frameMs());
        }
        last = &f;
    }
}

VodStartPara span(const QDateTime &begin, int seconds)
{
    VodStartPara p;
    p.BeginTime = begin;
    p.EndTime = begin.addSecs(seconds);
    p.SeekTime = begin;
    return p;
}

VodDownloadPara downloadSpan(const QDateTime &begin, int seconds)
{
    VodDownloadPara p;
    p.BeginTime = begin;
    p.EndTime = begin.addSecs(seconds);
    return p;
}

std::vector<Rec> commandsOf(const Cam &cam, uint32_t cmd)
{
    std::vector<Rec> out;
    for (const Rec &r : cam.records())
        if (r.cmd == cmd)
            out.push_back(r);
    return out;
}

class DriverPlayback : public DriverTest {};

TEST_F(DriverPlayback, PauseResumeSeekAndSpeedReadBackInOrder)
{
    Cam cam;
    QSharedPointer<VUKCDeviceImpl> d = connected(cam);
    const QDateTime begin(QDate(2024, 5, 6), QTime(10, 0, 0));
    const uint64_t base = cameraMs(begin);
    ASSERT_EQ(d->vodStart(0, span(begin, 600)), KRET_OK);
    Reader reader(*d, false);

    // From the span's first key frame, picture after picture, sound between.
    std::vector<Frame> played;
    Frame f;
    while (played.size() < 30 && reader.next(f, 5000) == KRET_OK)
        played.push_back(f);
    ASSERT_EQ(played.size(), 30u);
    EXPECT_TRUE(played[0].video());
    EXPECT_EQ(played[0].pts, base);
    EXPECT_EQ(played[0].type, 0u);
    expectConsecutive(played, base);
    size_t sounds = 0;
    for (const Frame &p : played)
        if (!p.video()) {
            EXPECT_EQ(p.data, bytesOf(src().audio[((p.pts - base) / src().audioFrameMs) % src().audio.size()]));
            ++sounds;
        }
    EXPECT_GE(sounds, 10u);

    // Paused: what was on its way arrives, then nothing until the resume,
    // which goes on with the next picture.
    ASSERT_EQ(d->vodPause(0), KRET_OK);
    std::vector<Frame> tail = reader.drain(1500);
    played.insert(played.end(), tail.begin(), tail.end());
    EXPECT_EQ(reader.next(f, 500), KRET_TIMEOUT);
    ASSERT_EQ(d->vodResume(0), KRET_OK);
    Frame after;
    ASSERT_TRUE(reader.nextVideo(after));
    played.push_back(after);
    expectConsecutive(played, base);

    // A seek goes on from the key frame at or before the position.
    const QDateTime seekTo = begin.addSecs(30).addMSecs(500);
    ASSERT_EQ(d->vodSeek(0, seekTo), KRET_OK);
    const uint64_t keyPts = base + src().keyPosition(30500);
    ASSERT_GT(keyPts, after.pts + 10000) << "the seek jumps ahead";
    // Pictures already on their way come first; the first that does not
    // follow its predecessor is the seek's.
    Frame seeked = after, previous;
    for (int i = 0; i < 200 && (i == 0 || seeked.pts == previous.pts + src().frameMs()); ++i) {
        previous = seeked;
        ASSERT_TRUE(reader.nextVideo(seeked));
    }
    EXPECT_EQ(seeked.pts, keyPts);
    EXPECT_EQ(seeked.type, 0u);
    EXPECT_EQ(seeked.data, bytesOf(pictureAt(keyPts - base)));

    // Eight times faster: eight seconds of pictures come well within eight.
    ASSERT_EQ(d->vodSetSpeed(0, 8), KRET_OK);
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<Frame> fast{seeked};
    while (fast.back().pts < seeked.pts + 8000 + 2000) {
        Frame v;
        ASSERT_TRUE(reader.nextVideo(v));
        fast.push_back(v);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(9));
    expectConsecutive(fast, base);

    ASSERT_EQ(d->vodStop(0), KRET_OK);
    EXPECT_EQ(reader.next(f, 100), KRET_INVALID_ARG) << "a stopped playback has no buffer";
    EXPECT_TRUE(log.contains("vod(dl) data buf is null"));

    // Every steering request named the playback's id.
    const uint32_t id = commandsOf(cam, kVodStart).at(0).param;
    EXPECT_NE(id, 0u);
    for (uint32_t cmd : {kVodResume, kVodPause, kVodSeek, kVodSpeed, kVodStop}) {
        const std::vector<Rec> recs = commandsOf(cam, cmd);
        ASSERT_FALSE(recs.empty()) << std::hex << cmd;
        EXPECT_EQ(recs.back().param, id) << std::hex << cmd;
    }
    EXPECT_EQ(commandsOf(cam, kVodSeek)[0].payload,
              camtest::hexOf("{\"SeekTime\":\"" + seekTo.toString("yyyyMMdd'T'HHmmss").toStdString() + "\"}" + '\0'));
    EXPECT_EQ(commandsOf(cam, kVodSpeed)[0].payload, camtest::hexOf(std::string("{\"Speed\":8}") + '\0'));
}

TEST_F(DriverPlayback, DownloadCarriesTheRecording)
{
    Cam cam;
    QSharedPointer<VUKCDeviceImpl> d = connected(cam);
    const VodDownloadPara p = downloadSpan(QDateTime(QDate(2024, 5, 7), QTime(8, 0, 0)), 6);
    const uint64_t base = cameraMs(p.BeginTime);
    ASSERT_EQ(d->vodDownloadStart(0, p), KRET_OK);

    Reader reader(*d, true);
    std::string video, audio, expectedVideo, expectedAudio;
    size_t pictures = 0, blocks = 0;
    KRetError r = KRET_OK;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    Frame f;
    while (std::chrono::steady_clock::now() < end && (r = reader.next(f, 1000)) != KRET_NO_FRAME) {
        if (r != KRET_OK)
            continue;
        if (f.video()) {
            EXPECT_EQ(f.pts, base + pictures * src().frameMs());
            ++pictures;
            video += f.data;
        } else {
            EXPECT_EQ(f.pts, base + blocks * src().audioFrameMs);
            ++blocks;
            audio += f.data;
        }
    }
    ASSERT_EQ(r, KRET_NO_FRAME) << "the download ends with an empty frame";
    ASSERT_EQ(pictures, 6000u / src().frameMs());
    ASSERT_EQ(blocks, 6000u / src().audioFrameMs);
    for (size_t i = 0; i < pictures; ++i)
        expectedVideo += bytesOf(src().video[i % src().video.size()]);
    for (size_t i = 0; i < blocks; ++i)
        expectedAudio += bytesOf(src().audio[i % src().audio.size()]);
    EXPECT_TRUE(video == expectedVideo) << video.size() << " of " << expectedVideo.size() << " bytes";
    EXPECT_TRUE(audio == expectedAudio) << audio.size() << " of " << expectedAudio.size() << " bytes";

    VodSdp sdp;
    ASSERT_EQ(d->vodGetDownloadSdp(0, sdp), KRET_OK);
    EXPECT_TRUE(sdp.HasVideo);
    EXPECT_EQ(sdp.Video.width, 320);
    EXPECT_EQ(sdp.Video.height, 240);
    EXPECT_EQ(d->vodReadFrame(0, reinterpret_cast<KFrameHeader *>(&f), 0), KRET_INVALID_ARG)
        << "the download is not the playback";

    ASSERT_EQ(d->vodDownloadStop(0), KRET_OK);
    EXPECT_EQ(commandsOf(cam, kDlStop).at(0).param, commandsOf(cam, kDlStart).at(0).param);
}

// A reader blocked on a playback or download wakes at its stop; a new start
// begins with a fresh buffer whose first frame is the new span's.
TEST_F(DriverPlayback, StopWhileReadingThenStartAgain)
{
    for (bool download : {false, true}) {
        SCOPED_TRACE(download ? "download" : "playback");
        Cam cam;
        QSharedPointer<VUKCDeviceImpl> d = connected(cam);
        const auto start = [&](const QDateTime &begin) {
            return download ? d->vodDownloadStart(0, downloadSpan(begin, 3600)) : d->vodStart(0, span(begin, 3600));
        };
        const QDateTime first(QDate(2024, 5, 8), QTime(9, 0, 0));
        ASSERT_EQ(start(first), KRET_OK);

        std::atomic<int> read{0};
        std::atomic<int> last{-1};
        std::atomic<bool> stopped{false};
        std::atomic<long long> wokeAfterMs{-1};
        std::chrono::steady_clock::time_point stopAt;
        std::thread reader([&] {
            Reader r(*d, download);
            Frame f;
            KRetError res;
            while ((res = r.next(f, 20000)) == KRET_OK)
                ++read;
            last = int(res);
            if (stopped)
                wokeAfterMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - stopAt)
                                  .count();
        });
        ASSERT_TRUE(waitFor([&] { return read >= 20; }, 10000));
        stopAt = std::chrono::steady_clock::now();
        stopped = true;
        ASSERT_EQ(download ? d->vodDownloadStop(0) : d->vodStop(0), KRET_OK);
        reader.join();
        EXPECT_EQ(last, int(KRET_INVALID_ARG));
        EXPECT_GE(wokeAfterMs, 0);
        EXPECT_LT(wokeAfterMs, 10000) << "woken by the stop, not its 20 s wait";

        const QDateTime second(QDate(2024, 5, 9), QTime(15, 30, 0));
        ASSERT_EQ(start(second), KRET_OK);
        Reader again(*d, download);
        Frame f;
        ASSERT_EQ(again.next(f, 5000), KRET_OK);
        EXPECT_TRUE(f.video());
        EXPECT_EQ(f.pts, cameraMs(second)) << "nothing of the first span is left";
        EXPECT_EQ(f.type, 0u);
        std::vector<Frame> more{f};
        while (more.size() < 40 && again.next(f, 5000) == KRET_OK)
            more.push_back(f);
        expectConsecutive(more, cameraMs(second));
        ASSERT_EQ(download ? d->vodDownloadStop(0) : d->vodStop(0), KRET_OK);
    }
}

TEST_F(DriverPlayback, NewDownloadEndsThePrevious)
{
    Cam cam;
    QSharedPointer<VUKCDeviceImpl> d = connected(cam);
    const VodDownloadPara a = downloadSpan(QDateTime(QDate(2024, 5, 10), QTime(1, 0, 0)), 3600);
    ASSERT_EQ(d->vodDownloadStart(0, a), KRET_OK);
    Reader reader(*d, true);
    Frame f;
    ASSERT_EQ(reader.next(f, 5000), KRET_OK);

    const VodDownloadPara b = downloadSpan(a.BeginTime.addSecs(7200), 3600);
    ASSERT_EQ(d->vodDownloadStart(0, b), KRET_OK);
    const std::vector<Rec> recs = cam.records();
    std::vector<Rec> vod;
    for (const Rec &r : recs)
        if (r.cmd == kDlStart || r.cmd == kDlStop || r.cmd == kVodResume)
            vod.push_back(r);
    ASSERT_EQ(vod.size(), 5u);
    EXPECT_EQ(vod[0].cmd, kDlStart);
    EXPECT_EQ(vod[1].cmd, kVodResume);
    EXPECT_EQ(vod[2].cmd, kDlStop);
    EXPECT_EQ(vod[2].param, vod[0].param) << "the first download ends first";
    EXPECT_EQ(vod[3].cmd, kDlStart);
    EXPECT_NE(vod[3].param, vod[0].param);
    EXPECT_TRUE(log.contains(QString("(vkdvipl) vod dl %1 of channel 0 stops for a new one").arg(vod[0].param)));

    ASSERT_EQ(reader.next(f, 5000), KRET_OK);
    EXPECT_EQ(f.pts, cameraMs(b.BeginTime)) << "only the new download's frames are queued";
    ASSERT_EQ(d->vodDownloadStop(0), KRET_OK);
}

TEST_F(DriverPlayback, RefusalsAndBounds)
{
    Cam cam({"--fault", "vod_start={\"result\":115}"});
    QSharedPointer<VUKCDeviceImpl> d = connected(cam);
    const VodStartPara para = span(QDateTime(QDate(2024, 5, 6), QTime(10, 0, 0)), 60);
    std::vector<uint8_t> buf(VUKCDeviceImpl::VodFrameRecordSize);
    KFrameHeader *f = reinterpret_cast<KFrameHeader *>(buf.data());

    // The camera has no connection left: 17, the slot does not run, the
    // start may be tried again.
    EXPECT_EQ(d->vodStart(0, para), KRET_CONN_LIMIT);
    EXPECT_TRUE(log.contains("Error: (vkdvipl) vod start err 115"));
    EXPECT_EQ(d->vodStart(0, para), KRET_CONN_LIMIT);
    // Frames that came while the start waited for its answer stay readable.
    EXPECT_NE(d->vodReadFrame(0, f, 0), KRET_INVALID_ARG) << "the failed start keeps its buffer";
    EXPECT_EQ(d->vodStop(0), KRET_NOT_CONNECTED) << "nothing runs";
    EXPECT_TRUE(commandsOf(cam, kVodStop).empty());
    EXPECT_TRUE(commandsOf(cam, kVodResume).empty());
    // The camera streams all the same; the refused start takes nothing.
    EXPECT_TRUE(waitFor([&] { return log.contains("Debug: (vkdvipl) invalid vod video data:[127.0.0.1:0]"); }));
    int leftOver = 0;
    while (leftOver < 1000 && d->vodReadFrame(0, f, 0) == KRET_OK)
        ++leftOver;
    EXPECT_EQ(d->vodReadFrame(0, f, 300), KRET_TIMEOUT);

    // A channel outside the device.
    const VodDownloadPara dl = downloadSpan(para.BeginTime, 60);
    VodSdp sdp;
    EXPECT_EQ(d->vodStart(1, para), KRET_INVALID_ARG);
    EXPECT_EQ(d->vodDownloadStart(1, dl), KRET_INVALID_ARG);
    EXPECT_EQ(d->vodDownloadStop(1), KRET_INVALID_ARG);
    EXPECT_EQ(d->vodStop(1), KRET_NOT_CONNECTED);
    EXPECT_EQ(d->vodReadFrame(1, f, 0), KRET_INVALID_ARG);
    EXPECT_EQ(d->vodGetDownloadSdp(1, sdp), KRET_INVALID_ARG);
    EXPECT_TRUE(log.contains("Error: (vkdvipl) vod get dl sdp channel 1"));
    EXPECT_EQ(commandsOf(cam, kDlStart).size(), 0u);

    // Without a session.
    QSharedPointer<VUKCDeviceImpl> idle = device(cam.port());
    EXPECT_EQ(idle->vodStart(0, para), KRET_NOT_CONNECTED);
    EXPECT_EQ(idle->vodPause(0), KRET_NOT_CONNECTED);
    EXPECT_EQ(idle->vodReadFrame(0, f, 0), KRET_STREAM_NOT_CONNECTED);
    EXPECT_TRUE(log.contains("Error: (vkdvipl) vod read frame connet status 0 is invalid"));
    EXPECT_EQ(idle->vodGetDownloadSdp(0, sdp), KRET_OK) << "before any download the description is empty";
    EXPECT_FALSE(sdp.HasVideo);
}

TEST_F(DriverPlayback, SecondStartAndRefusedResume)
{
    Cam cam({"--fault", "vod_resume={\"result\":106}"});
    QSharedPointer<VUKCDeviceImpl> d = connected(cam);
    const VodStartPara para = span(QDateTime(QDate(2024, 5, 6), QTime(10, 0, 0)), 60);
    EXPECT_EQ(d->vodStart(0, para), KRET_LIB_ERROR);
    EXPECT_TRUE(log.contains("Error: (vkdvipl) vod resume err 106"));
    const std::vector<Rec> stops = commandsOf(cam, kVodStop);
    ASSERT_EQ(stops.size(), 1u) << "the started stream is ended";
    EXPECT_EQ(stops[0].param, commandsOf(cam, kVodStart).at(0).param);

    Cam good;
    QSharedPointer<VUKCDeviceImpl> g = connected(good);
    ASSERT_EQ(g->vodStart(0, para), KRET_OK);
    EXPECT_EQ(g->vodStart(0, para), KRET_NOTHING_TO_DO);
    EXPECT_TRUE(log.contains("Warning: (vkdvipl) vod already start"));
    EXPECT_EQ(commandsOf(good, kVodStart).size(), 1u);

    // A record too small for the next picture: refused, the picture skipped,
    // the frame after it read whole.
    Reader reader(*g, false);
    Frame first;
    ASSERT_TRUE(reader.nextVideo(first));
    std::vector<uint8_t> small(KFRAME_DATA_OFFSET + 64);
    KRetError r;
    int refused = 0;
    for (int i = 0; i < 400 && refused == 0; ++i)
        if ((r = g->vodReadFrameSized(0, reinterpret_cast<KFrameHeader *>(small.data()), small.size(), 2000)) ==
            KRET_INVALID_ARG)
            ++refused;
    EXPECT_EQ(refused, 1);
    EXPECT_TRUE(log.contains("exceeds the record's 112"));
    Frame next;
    EXPECT_EQ(reader.next(next, 5000), KRET_OK);
    ASSERT_EQ(g->vodStop(0), KRET_OK);
}

} // namespace

namespace {

// Waits until the driver's log holds text; false after 30 s.
bool logged(const LogCapture &log, const QString &text)
{
    return waitFor([&] { return log.contains(text); }, 30000);
}

// A frame as the camera sends it: its bytes and its filler.
std::string wireBytes(const testcam::MediaFrame &f)
{
    std::vector<uint8_t> out;
    testcam::appendFrameBytes(out, f);
    return std::string(out.begin(), out.end());
}

// The number the stop's log gives for the frames a stream dropped; 0 when
// it names none.
unsigned long long droppedLogged(const LogCapture &log)
{
    for (const QString &l : log.lines()) {
        const int at = l.indexOf(" frames dropped while its reader was behind");
        if (at < 0)
            continue;
        const int from = l.lastIndexOf(' ', at - 1) + 1;
        return l.mid(from, at - from).toULongLong();
    }
    return 0;
}

} // namespace

// A download is a file the operator keeps. Its pictures are padded to
// 2 Mbit/s, so 20 s of it (about 5 MB, sent eight times faster than real
// time) are far more than the 2 MiB queue; a reader that starts 3 s late
// and then reads slowly still gets every picture and sound block,
// byte-equal and in order, and then the empty end (18). The camera was
// paused meanwhile and resumed as the reader caught up.
TEST_F(DriverPlayback, DownloadReadLateAndSlowlyLosesNothing)
{
    Cam cam({"--bitrate-kbps", "2000"});
    QSharedPointer<VUKCDeviceImpl> d = connected(cam);
    const testcam::MediaSource padded = testcam::scaleToBitrate(src(), 2000);
    const int seconds = 20;
    const VodDownloadPara p = downloadSpan(QDateTime(QDate(2024, 5, 8), QTime(9, 0, 0)), seconds);
    const uint64_t base = cameraMs(p.BeginTime);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(d->vodDownloadStart(0, p), KRET_OK);
    // The reader is late: the queue reaches its high mark first.
    ASSERT_TRUE(logged(log, "held: its reader is behind"));
    std::this_thread::sleep_until(started + std::chrono::seconds(3));

    Reader reader(*d, true);
    size_t pictures = 0, blocks = 0, mismatches = 0;
    KRetError r = KRET_OK;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    Frame f;
    while (std::chrono::steady_clock::now() < end && (r = reader.next(f, 1000)) != KRET_NO_FRAME) {
        if (r != KRET_OK)
            continue;
        if (f.video()) {
            const testcam::MediaFrame &want = padded.video[pictures % padded.video.size()];
            mismatches += f.pts != base + pictures * src().frameMs() || f.data != wireBytes(want);
            ++pictures;
        } else {
            const testcam::MediaFrame &want = padded.audio[blocks % padded.audio.size()];
            mismatches += f.pts != base + blocks * src().audioFrameMs || f.data != wireBytes(want);
            ++blocks;
        }
        // Slowly: a pause every few frames.
        if ((pictures + blocks) % 16 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(r, KRET_NO_FRAME) << "the download ends with its empty frame";
    EXPECT_EQ(pictures, seconds * 1000u / src().frameMs());
    EXPECT_EQ(blocks, seconds * 1000u / src().audioFrameMs);
    EXPECT_EQ(mismatches, 0u) << "every frame is the recording's, in order";
    EXPECT_GE(commandsOf(cam, kVodPause).size(), 1u) << "the camera was held back";
    EXPECT_GE(commandsOf(cam, kVodResume).size(), 2u) << "and let go (the start resumes once)";
    ASSERT_EQ(d->vodDownloadStop(0), KRET_OK);
    EXPECT_EQ(droppedLogged(log), 0u);
    EXPECT_FALSE(log.contains("buf is null"));
}

// A camera that refuses to pause a download is asked again later each time
// (200 ms, then twice as long after each refusal), and the refusal is one
// Error line, not one per try.
TEST_F(DriverPlayback, RefusedPauseIsAskedAgainWithBackOffAndLoggedOnce)
{
    Cam cam({"--bitrate-kbps", "2000", "--fault", "vod_pause={\"result\":106}"});
    QSharedPointer<VUKCDeviceImpl> d = connected(cam);
    const VodDownloadPara p = downloadSpan(QDateTime(QDate(2024, 5, 8), QTime(9, 0, 0)), 60);
    ASSERT_EQ(d->vodDownloadStart(0, p), KRET_OK);
    // Nobody reads: the queue reaches its high mark and the camera is asked
    // to pause, over and over.
    ASSERT_TRUE(waitFor([&] { return !commandsOf(cam, kVodPause).empty(); }, 30000));
    const auto first = std::chrono::steady_clock::now();
    constexpr size_t kPauses = 5;
    ASSERT_TRUE(waitFor([&] { return commandsOf(cam, kVodPause).size() >= kPauses; }, 30000));
    // Gaps of 200, 400, 800 and 1600 ms; a fixed 200 ms would give 800 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - first, std::chrono::milliseconds(2000));
    const QString line = QStringLiteral("Error: (vkdvipl) vod dl %1 of channel 0 hold err 106; asked again with back-off")
                             .arg(commandsOf(cam, kVodPause).at(0).param);
    EXPECT_EQ(log.count(line), 1) << log.lines().join('\n').toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Error: (vkdvipl) vod dl")), 1);
    ASSERT_EQ(d->vodDownloadStop(0), KRET_OK);
}

// Playback is live viewing: a reader that stalls loses pictures, counted,
// logged once when a run of drops begins and summed at the stop, but it
// never loses the empty end of the span.
TEST_F(DriverPlayback, StalledPlaybackReaderLosesCountedFramesButNotTheEnd)
{
    Cam cam({"--bitrate-kbps", "8000"});
    QSharedPointer<VUKCDeviceImpl> d = connected(cam);
    const int seconds = 4;
    const QDateTime begin(QDate(2024, 5, 8), QTime(11, 0, 0));
    ASSERT_EQ(d->vodStart(0, span(begin, seconds)), KRET_OK);
    // The reader stalls: the queue overflows, and frames go on arriving
    // for a second more.
    ASSERT_TRUE(logged(log, "vod(dl) video buf is null"));
    std::this_thread::sleep_for(std::chrono::seconds(1));

    Reader reader(*d, false);
    size_t frames = 0;
    KRetError r = KRET_OK;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    Frame f;
    while (std::chrono::steady_clock::now() < end && (r = reader.next(f, 1000)) != KRET_NO_FRAME)
        frames += r == KRET_OK;
    EXPECT_EQ(r, KRET_NO_FRAME) << "the end of the span arrives";
    ASSERT_EQ(d->vodStop(0), KRET_OK);
    const unsigned long long dropped = droppedLogged(log);
    EXPECT_GT(dropped, 0u);
    const size_t sent = seconds * 1000u / src().frameMs() + seconds * 1000u / src().audioFrameMs;
    EXPECT_EQ(frames + dropped, sent) << "every frame was read or counted as dropped";
    EXPECT_LT(log.count("buf is null"), int(dropped)) << "a run of drops is logged once, not each frame";
}
