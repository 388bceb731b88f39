/*
 * Keeps the running live streams, playbacks and file downloads, and turns elapsed clock time into
 * messages. Control calls change session state under mu_, and those that start or reschedule a
 * session also wake the thread. A pump pass collects what is due under the same mutex, releases
 * it, and then hands the messages to the send callback. Live and playback sessions map a media
 * position onto a clock base; the rebase flag has that base taken afresh in the next pass. A
 * failed send of live video feeds back into its stream, which then continues at a key frame.
 */
#include "stream_engine.h"

#include <algorithm>
#include <chrono>

#include <time.h>

#include <cjson/cJSON.h>

#include "media_files.h"
#include "record_query.h"
#include "zd_tick.h"

namespace testcam {

namespace {

constexpr uint64_t kMaxWaitMs = 50;
// Messages one stream queues per pump, so a late pump cannot flood.
constexpr int kMaxPerPump = 64;
// A live stream this far behind starts again at the next key frame rather
// than sending what it missed.
constexpr uint64_t kLiveCatchUpMs = 1000;
constexpr uint8_t kMaxLiveStream = 7;
constexpr int kMaxSpeed = 16;

bool speedField(const uint8_t *body, size_t len, int &speed)
{
    if (!body || !len || len > kMaxQueryBody)
        return false;
    cJSON *root = cJSON_ParseWithLength(reinterpret_cast<const char *>(body), len);
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(root, "Speed");
    const bool ok = cJSON_IsNumber(item) && item->valuedouble >= -kMaxSpeed && item->valuedouble <= kMaxSpeed;
    if (ok)
        speed = int(item->valuedouble);
    cJSON_Delete(root);
    return ok;
}

uint64_t monotonicUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

void putPts(std::vector<uint8_t> &msg, size_t at, uint64_t pts)
{
    // Offset 0 marks a message without a timestamp, such as a stream description.
    if (!at || msg.size() < at + 8)
        return;
    // Lowest byte first, whatever the byte order of the host.
    for (int i = 0; i < 8; ++i)
        msg[at + size_t(i)] = uint8_t(pts >> (8 * i));
}

} // namespace

// A bitrate of 0 streams the recording without padding, and an empty clock is replaced by
// zd_tick_ms.
StreamEngine::StreamEngine(SendFn send, Config cfg, ClockFn clock)
    : send_(std::move(send)), cfg_(cfg), clock_(clock ? std::move(clock) : ClockFn([] { return zd_tick_ms(); })),
      src_(cfg.bitrateKbps ? scaleToBitrate(standardSource(), cfg.bitrateKbps, cfg.keyRatio) : standardSource()),
      video_(videoInfoOf(src_, cfg.shape)), audio_(audioInfoOf(src_, cfg.shape))
{
    // pictureType takes a remainder by the size of this list, so it must not be empty.
    if (cfg_.shape.pictureTypes.empty())
        cfg_.shape.pictureTypes = {kFrameP};
    // pumpVod divides by this speed when it works out due times.
    if (!cfg_.downloadSpeed)
        cfg_.downloadSpeed = 1;
}

StreamEngine::~StreamEngine()
{
    // The thread must be joined first: destroying a joinable std::thread ends the program.
    stop();
}

void StreamEngine::start()
{
    // threadMu_ keeps start and stop from touching thread_ at the same time; a second start finds
    // the thread joinable and does nothing.
    std::lock_guard<std::mutex> t(threadMu_);
    if (thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lk(mu_);
        // Set before the thread exists, or run could find it false and return at once.
        running_ = true;
    }
    thread_ = std::thread([this] { run(); });
}

// Must not be called from a send callback running on the engine's own thread, which cannot join
// itself.
void StreamEngine::stop()
{
    std::lock_guard<std::mutex> t(threadMu_);
    {
        // Changed under mu_ so that run cannot miss it between testing its condition and going to
        // sleep. The lock is released before the join, because run needs it to finish.
        std::lock_guard<std::mutex> lk(mu_);
        running_ = false;
    }
    cv_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void StreamEngine::run()
{
    std::unique_lock<std::mutex> lk(mu_);
    while (running_) {
        // pump locks mu_ itself, and the mutex is not recursive.
        lk.unlock();
        const uint64_t wait = pump(clock_());
        lk.lock();
        if (!running_)
            break;
        // A control call made during the pass has already set wake_, so the sleep is skipped and
        // the new work is pumped at once.
        if (!wake_ && wait > 0)
            cv_.wait_for(lk, std::chrono::milliseconds(wait), [this] { return wake_ || !running_; });
        wake_ = false;
    }
}

// Sessions vanish without a closing message. Messages that a running pass has already collected
// are still sent.
void StreamEngine::clear()
{
    std::lock_guard<std::mutex> lk(mu_);
    live_.clear();
    vod_.clear();
    files_.clear();
}

// Runs one pass for the time now and returns how many milliseconds the caller may wait before the
// next, at most kMaxWaitMs. Sending comes after the lock is released, so a slow callback does not
// hold up control calls.
uint64_t StreamEngine::pump(uint64_t now)
{
    std::vector<Out> out;
    uint64_t wait = kMaxWaitMs;
    {
        std::lock_guard<std::mutex> lk(mu_);
        for (auto &kv : live_)
            wait = std::min(wait, pumpLive(kv.second, now, out));
        for (auto it = vod_.begin(); it != vod_.end();) {
            uint64_t w = kMaxWaitMs;
            const bool goesOn = pumpVod(it->second, now, out, w);
            wait = std::min(wait, w);
            it = goesOn ? std::next(it) : vod_.erase(it);
        }
        for (auto it = files_.begin(); it != files_.end();) {
            // File downloads have no pacing; while one is open, the next pass follows immediately.
            wait = 0;
            it = pumpFile(it->first, it->second, out) ? std::next(it) : files_.erase(it);
        }
    }
    send(out);
    return wait;
}

void StreamEngine::send(std::vector<Out> &out)
{
    uint64_t sent = 0, dropped = 0;
    std::vector<Key> broken;
    for (Out &o : out) {
        // Stamped here rather than when queued, so the value is the moment of sending and not the
        // media time.
        if (cfg_.ptsSendUs)
            putPts(o.msg, o.ptsAt, monotonicUs());
        // Without a callback, messages count as dropped.
        if (send_ && send_(o.channel, o.stream, o.frameType, std::move(o.msg))) {
            ++sent;
        } else {
            ++dropped;
            // Later pictures build on a lost one, so the stream has to restart at a key frame.
            // Lost sound or descriptions need no such repair.
            if (o.liveVideo)
                broken.push_back({o.channel, o.stream});
        }
    }
    std::lock_guard<std::mutex> lk(mu_);
    stats_.sent += sent;
    stats_.dropped += dropped;
    for (const Key &k : broken) {
        // Looked up again by key, since the stream may have been stopped while mu_ was free.
        auto it = live_.find(k);
        if (it != live_.end())
            it->second.needKey = true;
    }
}

// Queues what is due on one live stream and returns the wait until its next frame. Due times are
// base plus count times interval, so late passes do not add up to a drift. These clock times also
// serve as the timestamps.
uint64_t StreamEngine::pumpLive(Live &l, uint64_t now, std::vector<Out> &out)
{
    const uint64_t frameMs = src_.frameMs();
    const bool video = (l.parts & kLiveVideo) && !src_.video.empty();
    const bool audio = (l.parts & kLiveAudio) && !src_.audio.empty();
    // UINT64_MAX stands for a part that is switched off or has no data, so the minimum picks the
    // other one.
    const uint64_t nextDue = std::min(video ? l.base + l.videoN * frameMs : UINT64_MAX,
                                      audio ? l.base + l.audioN * src_.audioFrameMs : UINT64_MAX);
    if (l.rebase || (nextDue != UINT64_MAX && now > nextDue + kLiveCatchUpMs)) {
        // After falling behind, the missed pictures are skipped and the stream goes on at a key
        // frame. A rebase asked for by liveStart needs no jump, as that call already picks the key
        // frame when it adds video.
        if (!l.rebase && !src_.video[l.videoIdx].key)
            l.videoIdx = src_.keyAfter(l.videoIdx);
        l.base = now;
        l.videoN = l.audioN = 0;
        l.rebase = false;
    }
    MsgFields m;
    // A negative headerStream means the header carries the stream's own number; the send callback
    // gets the real number either way.
    m.stream = cfg_.shape.headerStream >= 0 ? uint8_t(cfg_.shape.headerStream) : l.stream;
    // Queued ahead of the frames, so the receiver has the description before the first picture.
    if (l.sdpDue) {
        l.sdpDue = false;
        out.push_back({l.channel, l.stream, kWireFrameCmd, {}});
        m.seq = l.seq++;
        const std::string text = cfg_.shape.emptyDescription ? std::string() : liveSdpText(video_, audio_);
        if (l.version >= 2) {
            m.cmd = kCmdLiveData;
            encodeSdpV2(out.back().msg, m, text);
        } else {
            m.cmd = kCmdV1EncodeInfo;
            encodePlain(out.back().msg, m, reinterpret_cast<const uint8_t *>(text.c_str()),
                        text.empty() ? 0 : text.size() + 1);
        }
    }
    for (int n = 0; n < kMaxPerPump; ++n) {
        const uint64_t vt = video ? l.base + l.videoN * frameMs : UINT64_MAX;
        const uint64_t at = audio ? l.base + l.audioN * src_.audioFrameMs : UINT64_MAX;
        const uint64_t t = std::min(vt, at);
        if (t == UINT64_MAX)
            return kMaxWaitMs;
        if (t > now)
            return t - now;
        m.seq = l.seq++;
        // When both are due together the picture goes first. With 40 ms frames and 40 ms blocks
        // that is each time, so the two alternate.
        if (vt <= at) {
            // A failed send set needKey. The index jumps but videoN does not, so the timestamps
            // continue without a gap.
            if (l.needKey && !src_.video[l.videoIdx].key)
                l.videoIdx = src_.keyAfter(l.videoIdx);
            l.needKey = false;
            const MediaFrame &f = src_.video[l.videoIdx];
            // The true marks live video, which is how send knows to ask for a key frame if this
            // message fails.
            out.push_back({l.channel, l.stream, f.key ? kWireFrameI : kWireFrameP, {}, true,
                           l.version >= 2 ? kPtsAtV2 : kPtsAtV1});
            m.cmd = l.version >= 2 ? kCmdLiveData : kCmdV1VideoData;
            const uint8_t type = pictureType(f, l.pictures);
            if (l.version >= 2)
                encodeVideoV2(out.back().msg, m, f, vt, video_, type);
            else
                encodeVideoV1(out.back().msg, m, f, vt, video_, type);
            // The index wraps at the loop's end while videoN keeps counting, so timestamps rise
            // across the seam.
            l.videoIdx = (l.videoIdx + 1) % src_.video.size();
            ++l.videoN;
        } else {
            const MediaFrame &f = src_.audio[l.audioIdx];
            out.push_back({l.channel, l.stream, kWireFrameAudio, {}, false, l.version >= 2 ? kPtsAtV2 : kPtsAtV1});
            m.cmd = l.version >= 2 ? kCmdLiveData : kCmdV1AudioData;
            // Version 1 sound also carries the block count, which starts again at 0 after a
            // rebase.
            if (l.version >= 2)
                encodeAudioV2(out.back().msg, m, f, at, audio_);
            else
                encodeAudioV1(out.back().msg, m, f, at, audio_, uint32_t(l.audioN));
            l.audioIdx = (l.audioIdx + 1) % src_.audio.size();
            ++l.audioN;
        }
    }
    // The limit was reached with frames possibly still due, so the next pass should follow without
    // a wait.
    return 0;
}

// Queues what is due on one playback or download; false means it has ended and the caller must
// erase it. Positions are milliseconds from the start of the requested span.
bool StreamEngine::pumpVod(Vod &v, uint64_t now, std::vector<Out> &out, uint64_t &wait)
{
    // wait keeps the caller's default, and the positions stay where they are for vodResume.
    if (v.paused)
        return true;
    if (v.rebase) {
        v.wallBase = now;
        // Takes the earlier of the two positions, so that neither lies before the base and the
        // unsigned subtraction below cannot wrap.
        v.posBase = std::min(v.videoPos, v.audioPos);
        v.rebase = false;
    }
    // Speed is the fraction num / den: speed 4 is 4/1, speed -4 is 1/4.
    const uint32_t num = v.download ? cfg_.downloadSpeed : v.speedNum;
    const uint32_t den = v.download ? 1 : v.speedDen;
    MsgFields m;
    m.cmd = kCmdVodData;
    m.param = v.id;
    if (v.sdpDue) {
        v.sdpDue = false;
        m.seq = v.seq++;
        out.push_back({v.channel, kStreamVod, kWireFrameCmd, {}});
        encodeSdpV2(out.back().msg, m,
                    cfg_.shape.emptyDescription ? std::string() : vodSdpText(v.channel, v.id, video_, audio_));
    }
    const uint64_t frameMs = src_.frameMs();
    const uint64_t audioMs = src_.audio.empty() ? 0 : src_.audioFrameMs;
    for (int n = 0; n < kMaxPerPump; ++n) {
        const uint64_t vp = v.videoPos < v.spanMs && !src_.video.empty() ? v.videoPos : UINT64_MAX;
        const uint64_t ap = audioMs && v.audioPos < v.spanMs ? v.audioPos : UINT64_MAX;
        const uint64_t p = std::min(vp, ap);
        // Picture and sound have both reached the end of the span; a message without a body closes
        // the playback.
        if (p == UINT64_MAX) {
            m.seq = v.seq++;
            out.push_back({v.channel, kStreamVod, kWireFrameCmd, {}});
            encodePlain(out.back().msg, m, nullptr, 0);
            return false;
        }
        // 400 ms of media past the base falls due after 200 ms at speed 2, and after 1600 ms at
        // speed -4.
        const uint64_t due = v.wallBase + (p - v.posBase) * den / num;
        if (due > now) {
            wait = due - now;
            return true;
        }
        m.seq = v.seq++;
        // Timestamps are the recording's calendar time in milliseconds, so speed, pauses and seeks
        // do not distort them.
        const uint64_t pts = uint64_t(v.begin) * 1000 + p;
        if (vp <= ap) {
            // The frame follows from the position alone, which is why a seek needs to set nothing
            // but the positions.
            const MediaFrame &f = src_.video[(vp / frameMs) % src_.video.size()];
            out.push_back({v.channel, kStreamVod, f.key ? kWireFrameI : kWireFrameP, {}, false, kPtsAtV2});
            encodeVideoV2(out.back().msg, m, f, pts, video_, pictureType(f, v.pictures));
            v.videoPos += frameMs;
        } else {
            const MediaFrame &f = src_.audio[(ap / audioMs) % src_.audio.size()];
            out.push_back({v.channel, kStreamVod, kWireFrameAudio, {}, false, kPtsAtV2});
            encodeAudioV2(out.back().msg, m, f, pts, audio_);
            v.audioPos += audioMs;
        }
    }
    wait = 0;
    return true;
}

bool StreamEngine::pumpFile(uint8_t channel, size_t &offset, std::vector<Out> &out)
{
    const Blob file = testPatternH264();
    MsgFields m;
    m.cmd = kCmdDownloadData;
    for (int n = 0; n < kMaxPerPump; ++n) {
        const size_t size = std::min(kFileBlock, file.size - offset);
        out.push_back({channel, kStreamDownload, kWireFrameCmd, {}});
        encodePlain(out.back().msg, m, file.data + offset, size);
        offset += size;
        // The empty block has been queued by now and tells the receiver that the file is complete.
        // It follows even when the last data block was a full one.
        if (!size)
            return false;
    }
    return true;
}

uint32_t StreamEngine::fileDownloadStart(uint8_t channel)
{
    std::lock_guard<std::mutex> lk(mu_);
    // Playbacks and file downloads share one limit. A channel that is already downloading is not
    // counted again; its download starts over at offset 0.
    if (!files_.count(channel) && vod_.size() + files_.size() >= cfg_.maxVod)
        return kResultConnExceedMax;
    files_[channel] = 0;
    wake_ = true;
    cv_.notify_all();
    return kResultOk;
}

uint32_t StreamEngine::fileDownloadStop(uint8_t channel)
{
    std::lock_guard<std::mutex> lk(mu_);
    files_.erase(channel);
    return kResultOk;
}

// Adds parts to a stream or creates it. Repeating a start with the same parts leaves the timing
// alone, and the version of the latest call applies.
uint32_t StreamEngine::liveStart(uint8_t channel, uint8_t stream, int version, unsigned parts)
{
    if (stream > kMaxLiveStream)
        return kResultInvalidStream;
    parts &= kLiveBoth;
    std::lock_guard<std::mutex> lk(mu_);
    auto it = live_.find({channel, stream});
    if (it == live_.end()) {
        if (live_.size() >= cfg_.maxLive)
            return kResultConnExceedMax;
        it = live_.emplace(Key{channel, stream}, Live()).first;
        it->second.channel = channel;
        it->second.stream = stream;
    }
    Live &l = it->second;
    // The parts not yet running: with video on and both requested, this is audio alone.
    const unsigned added = parts & ~l.parts;
    l.version = version;
    l.parts |= parts;
    // New video needs its description again and must begin with a picture that decodes by itself.
    if (added & kLiveVideo) {
        l.sdpDue = true;
        l.videoIdx = src_.keyAtOrBefore(l.videoIdx);
    }
    // The counter of the new part does not fit the old base, so both parts restart their timing
    // together.
    if (added)
        l.rebase = true;
    wake_ = true;
    cv_.notify_all();
    return kResultOk;
}

uint32_t StreamEngine::liveStop(uint8_t channel, uint8_t stream, unsigned parts)
{
    std::lock_guard<std::mutex> lk(mu_);
    auto it = live_.find({channel, stream});
    if (it != live_.end()) {
        // The other part keeps running; the stream goes away when neither is left. Stopping an
        // unknown stream also reports success.
        it->second.parts &= ~parts;
        if (!(it->second.parts & kLiveBoth))
            live_.erase(it);
    }
    return kResultOk;
}

// No key frame is made on demand: the loop skips ahead to the next one, which goes out when the
// next picture is due. A stream already at a key frame stays there.
uint32_t StreamEngine::liveRequestIFrame(uint8_t channel, uint8_t stream)
{
    std::lock_guard<std::mutex> lk(mu_);
    auto it = live_.find({channel, stream});
    if (it == live_.end())
        return kResultOk;
    Live &l = it->second;
    if (!src_.video.empty() && !src_.video[l.videoIdx].key)
        l.videoIdx = src_.keyAfter(l.videoIdx);
    return kResultOk;
}

uint32_t StreamEngine::vodStart(uint8_t channel, uint32_t vodId, const uint8_t *body, size_t len)
{
    return startVod(channel, vodId, body, len, false);
}

uint32_t StreamEngine::vodDownloadStart(uint8_t channel, uint32_t vodId, const uint8_t *body, size_t len)
{
    return startVod(channel, vodId, body, len, true);
}

uint32_t StreamEngine::startVod(uint8_t channel, uint32_t vodId, const uint8_t *body, size_t len, bool download)
{
    int64_t begin = 0, end = 0, seek = 0;
    // Checked before the lock is taken. Unlike a record query, a playback needs an end later than
    // its begin.
    if (!recordTimeField(body, len, "BeginTime", begin) || !recordTimeField(body, len, "EndTime", end) ||
        end <= begin || end - begin > kMaxQuerySpanS)
        return kResultInvalidParam;
    Vod v;
    v.channel = channel;
    v.id = vodId;
    v.download = download;
    v.begin = begin;
    v.spanMs = uint64_t(end - begin) * 1000;
    std::lock_guard<std::mutex> lk(mu_);
    // Starting an id that is already playing replaces it, so it passes even when the limit is
    // reached.
    if (!vod_.count({channel, vodId}) && vod_.size() + files_.size() >= cfg_.maxVod)
        return kResultConnExceedMax;
    Vod &slot = vod_[{channel, vodId}] = v;
    // SeekTime is optional: if missing, bad or outside the span, playback starts at BeginTime.
    // Downloads ignore it.
    if (!download && recordTimeField(body, len, "SeekTime", seek) && seek > begin && seek < end) {
        slot.videoPos = slot.audioPos = src_.keyPosition(uint64_t(seek - begin) * 1000);
    }
    wake_ = true;
    cv_.notify_all();
    return kResultOk;
}

// Other pictures take the configured types in turn, counted per session; key frames do not advance
// the count. With two types the order is first, second, first.
uint8_t StreamEngine::pictureType(const MediaFrame &f, uint64_t &pictures) const
{
    if (f.key)
        return kFrameIdr;
    const std::vector<uint8_t> &types = cfg_.shape.pictureTypes;
    return types[pictures++ % types.size()];
}

// The caller must hold mu_ for as long as it uses the pointer, because a pump pass erases
// playbacks that have ended.
StreamEngine::Vod *StreamEngine::findVod(uint8_t channel, uint32_t vodId)
{
    auto it = vod_.find({channel, vodId});
    return it == vod_.end() ? nullptr : &it->second;
}

uint32_t StreamEngine::vodStop(uint8_t channel, uint32_t vodId)
{
    std::lock_guard<std::mutex> lk(mu_);
    vod_.erase({channel, vodId});
    return kResultOk;
}

uint32_t StreamEngine::vodPause(uint8_t channel, uint32_t vodId)
{
    std::lock_guard<std::mutex> lk(mu_);
    Vod *v = findVod(channel, vodId);
    if (!v)
        return kResultInvalidParam;
    v->paused = true;
    return kResultOk;
}

uint32_t StreamEngine::vodResume(uint8_t channel, uint32_t vodId)
{
    std::lock_guard<std::mutex> lk(mu_);
    Vod *v = findVod(channel, vodId);
    if (!v)
        return kResultInvalidParam;
    // Without a rebase the time spent paused would count as elapsed, and the frames of that time
    // would come out in a burst. A playback that was not paused keeps its base.
    if (v->paused) {
        v->paused = false;
        v->rebase = true;
    }
    wake_ = true;
    cv_.notify_all();
    return kResultOk;
}

uint32_t StreamEngine::vodSeek(uint8_t channel, uint32_t vodId, const uint8_t *body, size_t len)
{
    int64_t seek = 0;
    if (!recordTimeField(body, len, "SeekTime", seek))
        return kResultInvalidParam;
    std::lock_guard<std::mutex> lk(mu_);
    Vod *v = findVod(channel, vodId);
    // The comparison with begin comes before the cast, as a negative difference would turn into a
    // huge unsigned value.
    if (!v || v->download || seek < v->begin || uint64_t(seek - v->begin) * 1000 >= v->spanMs ||
        src_.video.empty())
        return kResultInvalidParam;
    // Both positions move to the key frame, so sound starts with the picture, possibly a little
    // before the time asked for.
    v->videoPos = v->audioPos = src_.keyPosition(uint64_t(seek - v->begin) * 1000);
    v->rebase = true;
    wake_ = true;
    cv_.notify_all();
    return kResultOk;
}

uint32_t StreamEngine::vodSetSpeed(uint8_t channel, uint32_t vodId, const uint8_t *body, size_t len)
{
    int speed = 0;
    // Positive values play faster and negative ones slower. -1 would mean 1/1, the same as 1, and
    // is refused along with 0.
    if (!speedField(body, len, speed) || speed == 0 || speed == -1)
        return kResultInvalidParam;
    std::lock_guard<std::mutex> lk(mu_);
    Vod *v = findVod(channel, vodId);
    if (!v || v->download)
        return kResultInvalidParam;
    v->speedNum = speed > 0 ? uint32_t(speed) : 1;
    v->speedDen = speed > 0 ? 1 : uint32_t(-speed);
    // The new speed counts from the current position; with the old base it would apply to the time
    // already played and shift the due times.
    v->rebase = true;
    wake_ = true;
    cv_.notify_all();
    return kResultOk;
}

size_t StreamEngine::liveCount() const
{
    std::lock_guard<std::mutex> lk(mu_);
    return live_.size();
}

size_t StreamEngine::vodCount() const
{
    std::lock_guard<std::mutex> lk(mu_);
    // The same sum that is checked against maxVod, so file downloads are included.
    return vod_.size() + files_.size();
}

StreamEngine::Stats StreamEngine::stats() const
{
    // Returns a copy taken under the lock, so both counters belong to the same moment.
    std::lock_guard<std::mutex> lk(mu_);
    return stats_;
}

} // namespace testcam
