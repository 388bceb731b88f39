#pragma once
// The camera's media streams on a thread of their own: live streams per
// channel and stream, playbacks and downloads of the made-up recordings
// (record_query.h) with pause, resume, seek and speed. Every message leaves through the send function given at
// construction; the command handlers call the operations below with the
// request's fields and answer with the result they return.
//
//   StreamEngine engine([&](uint8_t ch, uint8_t stream, uint8_t frameType,
//                           std::vector<uint8_t> msg) { ... });
//   engine.start();                           // thread
//   engine.liveStart(0, 0, 2, StreamEngine::kLiveBoth);
//   ...
//   engine.stop();                            // joins
//
// Without start() nothing is sent on its own: pump(now) sends what is due
// at `now`, so tests drive the engine with a clock of their own.
#include <stddef.h>
#include <stdint.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "media_encode.h"
#include "media_source.h"

namespace testcam {

constexpr uint32_t kResultInvalidStream = 107;
constexpr uint32_t kResultConnExceedMax = 115;

struct StreamConfig {
    uint32_t bitrateKbps = 0;   // 0: the recording as it is; else padded to this rate
    uint32_t keyRatio = 8;      // key frame size / other frame size when padded
    uint32_t downloadSpeed = 8; // downloads run this many times faster than real time
    size_t maxLive = 32;        // live streams at once
    size_t maxVod = 16;         // playbacks and downloads at once
    // Live and playback frames carry the moment they are handed to the send
    // function (microseconds of CLOCK_MONOTONIC) as pts instead of their
    // media time, so a receiver on the same host can measure latency.
    bool ptsSendUs = false;
    MediaShape shape; // header sizes, channels, codec, stream byte, picture types, descriptions
};

class StreamEngine {
public:
    // One whole message (64-byte header and payload), handed over to be
    // kept. channel: the transport frame's channel byte; stream: the
    // transport stream (0 to 7 live, 8 playback and download, 16 replies);
    // frameType: the stream transport's frame type (kWireFrameI,
    // kWireFrameP, kWireFrameAudio, kWireFrameCmd). Called on the engine's
    // thread (or pump's caller) with no lock held; false means the message
    // was dropped, and streams go on (a live stream that lost a picture goes
    // on at the next key frame). One engine serves one peer: bind the
    // peer into the function.
    using SendFn = std::function<bool(uint8_t channel, uint8_t stream, uint8_t frameType, std::vector<uint8_t> msg)>;
    // Milliseconds of a monotonic clock; default zd_tick_ms.
    using ClockFn = std::function<uint64_t()>;

    using Config = StreamConfig;

    struct Stats {
        uint64_t sent = 0;
        uint64_t dropped = 0; // send function said false
    };

    // Parts of a live stream: version 2 starts both with one command,
    // version 1 starts audio and video with a command each.
    enum LivePart : unsigned { kLiveVideo = 1, kLiveAudio = 2, kLiveBoth = 3 };

    explicit StreamEngine(SendFn send, Config cfg = Config(), ClockFn clock = ClockFn());
    ~StreamEngine();
    StreamEngine(const StreamEngine &) = delete;
    StreamEngine &operator=(const StreamEngine &) = delete;

    // The thread that sends what falls due; start twice is harmless. stop
    // joins it; streams stay until stopped one by one or clear().
    void start();
    void stop();
    // Sends what is due at `now`; returns milliseconds until more is due
    // (at most 50).
    uint64_t pump(uint64_t now);
    // Ends every stream without sending anything more.
    void clear();

    // Live. version: command protocol of the session (1 or 2). The stream
    // begins with its description and a key frame. Results are camera
    // result codes: 100, 107 stream above 7, 115 too many streams.
    uint32_t liveStart(uint8_t channel, uint8_t stream, int version, unsigned parts);
    uint32_t liveStop(uint8_t channel, uint8_t stream, unsigned parts);
    // The next video frame of the stream is a key frame.
    uint32_t liveRequestIFrame(uint8_t channel, uint8_t stream);

    // Playback and download of a time span; body as the station builds it:
    // {"Stream":0,"LensID":0,"BeginTime":..,"EndTime":..[,"SeekTime":..]}.
    // Frames go on stream 8 with the header's param = vodId, led by the
    // stream description; an empty message marks the end of the span. 100,
    // 111 bad body, 115 too many streams.
    uint32_t vodStart(uint8_t channel, uint32_t vodId, const uint8_t *body, size_t len);
    uint32_t vodDownloadStart(uint8_t channel, uint32_t vodId, const uint8_t *body, size_t len);
    // Stop of a playback or download (also playback stop and download stop
    // commands): always 100, so a stop after the span ended is no error.
    uint32_t vodStop(uint8_t channel, uint32_t vodId);
    // Pause and resume; 111 for an unknown id.
    uint32_t vodPause(uint8_t channel, uint32_t vodId);
    uint32_t vodResume(uint8_t channel, uint32_t vodId);
    // {"SeekTime":..} inside the span: frames go on from the key frame at or
    // before it.
    uint32_t vodSeek(uint8_t channel, uint32_t vodId, const uint8_t *body, size_t len);
    // {"Speed":n}: n 1 to 16 plays n times faster, -2 to -16 |n| times slower.
    uint32_t vodSetSpeed(uint8_t channel, uint32_t vodId, const uint8_t *body, size_t len);

    // File download of a channel: the recording's H.264 file in blocks of
    // kFileBlock bytes on stream 9, then an empty block. The condition is
    // not read. A second start begins again.
    static constexpr size_t kFileBlock = 16 * 1024;
    uint32_t fileDownloadStart(uint8_t channel);
    uint32_t fileDownloadStop(uint8_t channel);

    const MediaSource &source() const { return src_; }
    size_t liveCount() const;
    size_t vodCount() const; // with file downloads
    Stats stats() const;

private:
    struct Out {
        uint8_t channel;
        uint8_t stream;
        uint8_t frameType;
        std::vector<uint8_t> msg;
        bool liveVideo = false; // a live picture: a drop breaks the pictures after it
        size_t ptsAt = 0;       // offset of the frame's pts; 0: none
    };
    struct Live {
        uint8_t channel = 0, stream = 0;
        int version = 2;
        unsigned parts = 0;
        bool sdpDue = false;
        bool rebase = true;    // times start from the next pump
        uint64_t base = 0;     // clock time of frame 0
        uint64_t videoN = 0, audioN = 0;
        size_t videoIdx = 0, audioIdx = 0;
        uint32_t seq = 0;
        uint64_t pictures = 0; // non-key pictures sent
        bool needKey = false;  // a picture was dropped: go on at a key frame
    };
    struct Vod {
        uint8_t channel = 0;
        uint32_t id = 0;
        bool download = false;
        bool paused = false;
        bool sdpDue = true;
        bool rebase = true;
        int64_t begin = 0;     // calendar seconds
        uint64_t spanMs = 0;
        uint64_t videoPos = 0, audioPos = 0; // media ms from begin of the next frames
        uint64_t wallBase = 0, posBase = 0;  // clock time at which posBase is due
        uint32_t speedNum = 1, speedDen = 1;
        uint32_t seq = 0;
        uint64_t pictures = 0;
    };
    using Key = std::pair<uint8_t, uint32_t>; // channel, stream or id

    uint32_t startVod(uint8_t channel, uint32_t vodId, const uint8_t *body, size_t len, bool download);
    Vod *findVod(uint8_t channel, uint32_t vodId);
    // The header type of a picture; pictures counts the non-key ones.
    uint8_t pictureType(const MediaFrame &f, uint64_t &pictures) const;
    uint64_t pumpLive(Live &l, uint64_t now, std::vector<Out> &out);
    // false when the span has ended (the end marker is queued).
    bool pumpVod(Vod &v, uint64_t now, std::vector<Out> &out, uint64_t &wait);
    // false when the file is done (the end block is queued).
    bool pumpFile(uint8_t channel, size_t &offset, std::vector<Out> &out);
    void send(std::vector<Out> &out);
    void run();

    SendFn send_;
    Config cfg_;
    ClockFn clock_;
    MediaSource src_;
    VideoInfo video_;
    AudioInfo audio_;

    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::map<Key, Live> live_;
    std::map<Key, Vod> vod_;
    std::map<uint8_t, size_t> files_; // channel, next byte of the file
    Stats stats_;
    bool running_ = false;
    bool wake_ = false;
    std::thread thread_;
    std::mutex threadMu_; // start and stop
};

} // namespace testcam
