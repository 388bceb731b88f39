/*
 * Runs one UDP socket of the camera: run receives datagrams, onDatagram sorts them into peers by
 * address and port, and onFrame passes their contents on as control messages or commands. A peer's
 * first datagram decides whether it uses plain datagrams (version 1) or KCP (version 2). Stream
 * engines hand in media through send, which touches only the queue and the set of logged-in ids
 * under qlock_ and wakes the loop through an eventfd. Delayed answers wait in the peer's own list
 * until tick runs them; tick also drops silent peers and removes those whose time is up.
 * Camera-wide state is used under cam_.lock while a command is handled. open has to succeed before
 * run is called.
 */
#include "testcam_frontend.h"

#include <arpa/inet.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ss_frame.h"
#include "ss_server_internal.h"
#include "ssystem_mem.h"
#include "testcam_commands.h"
#include "zd_tick.h"

namespace testcam {

namespace {

// The period of tick in milliseconds, and so how late a delayed message may leave on an otherwise
// idle loop.
constexpr int kPollMs = 10;
// Datagrams read in a row before the send queue and the timers get a turn.
constexpr int kBatch = 32;
constexpr uint8_t kCmdStream = 16;

// Packs the 32-bit address and 16-bit port into 48 bits, both left in network order. The result is
// also the peer's id, so a client that returns from the same address and port gets the same id
// again.
uint64_t keyOf(const sockaddr_in &a)
{
    return (uint64_t)a.sin_addr.s_addr << 16 | a.sin_port;
}

} // namespace

Peer::~Peer()
{
    media.reset(); // its thread ends before the connection goes
    if (kcp)
        streams_kcp_delete(kcp);
    packet_aes_close(key);
}

// Peers go first because their stream engines may still call send, which writes to wake_; the
// descriptors must stay open until those threads have ended.
FrontEnd::~FrontEnd()
{
    peers_.clear();
    if (sock_ >= 0)
        close(sock_);
    if (wake_ >= 0)
        close(wake_);
}

// On failure, descriptors already opened stay in sock_ and wake_, and the destructor closes them.
bool FrontEnd::open(std::string &err)
{
    sock_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, opt_.address.c_str(), &a.sin_addr);
    a.sin_port = htons(opt_.port);
    int one = 1;
    // Several front ends each bind a socket of their own to the same port, which the system
    // permits only when the option is set before bind.
    if (sock_ >= 0 && cam_.frontEnds() > 1 && setsockopt(sock_, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0) {
        err = std::string("SO_REUSEPORT: ") + strerror(errno);
        return false;
    }
    if (sock_ < 0 || bind(sock_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        err = "cannot listen on " + opt_.address + ":" + std::to_string(opt_.port) + ": " + strerror(errno);
        return false;
    }
    // Non-blocking, so that reading a counter of 0 or writing to a full one returns EAGAIN instead
    // of stalling the loop or a sender.
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) {
        err = std::string("eventfd: ") + strerror(errno);
        return false;
    }
    return true;
}

// May be called from a stream engine's thread. A refused message, because the peer is not logged
// in or the queue is full by number or by bytes, returns false and is not kept; an accepted one is
// sent later by drainQueue.
bool FrontEnd::send(PeerId peer, uint8_t channel, uint8_t stream, uint8_t frametype, std::vector<uint8_t> message)
{
    {
        std::lock_guard<std::mutex> g(qlock_);
        if (!loggedIn_.count(peer) || queue_.size() >= kMaxQueued ||
            queuedBytes_ + message.size() > kMaxQueuedBytes)
            return false;
        queuedBytes_ += message.size();
        queue_.push_back({peer, channel, stream, frametype, std::move(message)});
    }
    const uint64_t one = 1;
    // EAGAIN means the counter is already full, so the loop is due to wake anyway.
    if (write(wake_, &one, sizeof one) < 0 && errno != EAGAIN)
        return false;
    return true;
}

void FrontEnd::drainQueue()
{
    // The signal is cleared before the queue is taken. A message added after the swap then signals
    // again; in the opposite order its signal could be swallowed and the message left waiting.
    uint64_t n = 0;
    if (read(wake_, &n, sizeof n) < 0 && errno != EAGAIN)
        return;
    std::deque<Queued> q;
    {
        // Swapping keeps the lock short, so senders do not wait while the messages are framed and
        // sent.
        std::lock_guard<std::mutex> g(qlock_);
        q.swap(queue_);
        queuedBytes_ = 0;
    }
    for (Queued &m : q) {
        auto it = peers_.find(m.peer);
        // The peer may have been marked for removal, or the camera gone silent, since the message
        // was accepted.
        if (it != peers_.end() && it->second->loggedIn && !it->second->dropAt && answering(*it->second))
            sendMedia(*it->second, m.channel, m.stream, m.frametype, m.message);
    }
}

// Removes a peer together with what is stored under its id, and returns the next iterator so that
// tick can go on walking the map.
std::map<uint64_t, std::unique_ptr<Peer>>::iterator FrontEnd::erase(std::map<uint64_t, std::unique_ptr<Peer>>::iterator it)
{
    {
        // Messages still queued for it must not reach a later peer of the same address.
        std::lock_guard<std::mutex> g(qlock_);
        // With the id out of loggedIn_, send refuses whatever the engine still produces, so
        // nothing new can join the queue behind the purge below.
        loggedIn_.erase(it->first);
        for (auto q = queue_.begin(); q != queue_.end();) {
            if (q->peer == it->first) {
                queuedBytes_ -= q->message.size();
                q = queue_.erase(q);
            } else {
                ++q;
            }
        }
    }
    {
        std::lock_guard<std::mutex> g(cam_.lock);
        cam_.state.steps().peerGone(it->first);
    }
    countsStale_ = true;
    // Must happen outside qlock_: destroying the peer ends its engine's thread, which may be
    // waiting for that lock inside send.
    return peers_.erase(it);
}

StreamEngine &FrontEnd::mediaOf(Peer &p)
{
    if (!p.media) {
        // The engine's callback keeps the id instead of the Peer, so its thread reaches the peer
        // only through the queue.
        const PeerId id = p.id;
        StreamConfig cfg;
        cfg.bitrateKbps = uint32_t(opt_.knobs.bitrateKbps);
        cfg.ptsSendUs = opt_.ptsSendUs;
        cfg.shape = opt_.knobs.media;
        p.media = std::make_unique<StreamEngine>(
            [this, id](uint8_t ch, uint8_t st, uint8_t ft, std::vector<uint8_t> m) { return send(id, ch, st, ft, std::move(m)); },
            cfg);
        p.media->start();
    }
    return *p.media;
}

// Admits the peer's media to the queue and schedules the configured notices, each counted from the
// login. A notice with a delay of 0 goes out within this call.
void FrontEnd::onLoggedIn(Peer &p)
{
    {
        std::lock_guard<std::mutex> g(qlock_);
        loggedIn_.insert(p.id);
    }
    p.badLeft = opt_.knobs.badReplies;
    for (const Notice &n : opt_.knobs.notices) {
        Push m;
        m.afterMs = n.afterMs;
        m.cmd = n.cmd;
        m.param = n.param;
        m.payload = n.payload;
        push(p, n.channel, m);
    }
}

// KCP's output callback; user is the Peer registered in onDatagram. A failed sendto is ignored
// because KCP resends segments that are not acknowledged.
int FrontEnd::kcpOut(void *user, const char *buf, int len)
{
    auto *p = static_cast<Peer *>(user);
    sendto(p->sock, buf, (size_t)len, 0, reinterpret_cast<const sockaddr *>(&p->addr), sizeof p->addr);
    return 0;
}

// When false, requests are still recorded and handled by onCommand; only what the camera would
// send back is held.
bool FrontEnd::answering(const Peer &p) const
{
    return !opt_.knobs.silent && !(opt_.knobs.silentAfterLogin && p.loggedIn) && !cam_.state.steps().silenced();
}

// Peers being sent away count in all but in neither of the other two: with 5 peers, 1 of them
// leaving and 3 logged in, this publishes 5, 3 and 1.
void FrontEnd::publishCounts()
{
    size_t in = 0, out = 0;
    for (const auto &e : peers_) {
        if (e.second->dropAt)
            continue;
        ++(e.second->loggedIn ? in : out);
    }
    counts_.all = peers_.size();
    counts_.loggedIn = in;
    counts_.withoutLogin = out;
    countsStale_ = false;
}

// Brings this front end's own figures up to date first; those of the others are as they last
// published them.
size_t FrontEnd::count(bool loggedIn)
{
    if (countsStale_)
        publishCounts();
    return cam_.peers(loggedIn);
}

// A delay of 0 or less runs fn before returning; otherwise tick runs it once the time has come.
// The list belongs to the peer, so functions that hold a pointer to it vanish with it.
void FrontEnd::after(Peer &p, int ms, std::function<void()> fn)
{
    if (ms <= 0)
        fn();
    else
        p.later.push_back({zd_tick_ms() + (uint64_t)ms, std::move(fn)});
}

// Only the first call sets the deadline; later ones do not extend it. Until then tick keeps
// updating KCP, which gives messages already handed over time to leave.
void FrontEnd::sendAway(Peer &p, uint64_t now)
{
    if (!p.dropAt)
        p.dropAt = now + kLingerMs;
    countsStale_ = true;
}

void FrontEnd::sendCmd(Peer &p, const std::string &json)
{
    uint8_t hdr[SS_CMD_FRAME_HEADER_LEN];
    // The terminating zero of the text is part of the body.
    int len = (int)json.size() + 1;
    // Has to come before encryption: the header carries the plain length, while packet_aes_encrypt
    // overwrites len with the encrypted one.
    ss_cmd_header_write(hdr, (uint32_t)len);
    const uint8_t *body = reinterpret_cast<const uint8_t *>(json.c_str());
    uint8_t *enc = p.key ? packet_aes_encrypt(p.key, body, len, &len) : nullptr;
    // With a key set, a failed encryption sends nothing instead of falling back to plain text.
    if (p.key && !enc)
        return;
    if (enc)
        body = enc;
    if (p.kcp) {
        streams_kcp_outdata(p.kcp, 0, 0, SS_MEDIA_FRAMETYPE_CMD, reinterpret_cast<const char *>(hdr),
                            reinterpret_cast<const char *>(body), nullptr, nullptr, sizeof hdr, len, 0, 0);
    } else {
        std::vector<uint8_t> d(hdr, hdr + sizeof hdr);
        d.insert(d.end(), body, body + len);
        sendto(sock_, d.data(), d.size(), 0, reinterpret_cast<const sockaddr *>(&p.addr), sizeof p.addr);
    }
    ssystem_free(enc);
}

// A version-1 peer has no KCP, so media, replies and notifications for it end here. A frame that
// cannot be prepared is dropped without a message.
void FrontEnd::sendMedia(Peer &p, uint8_t channel, uint8_t streamtype, uint8_t frametype,
                         const std::vector<uint8_t> &data)
{
    if (!p.kcp)
        return;
    uint8_t *b[2] = {const_cast<uint8_t *>(data.data()), nullptr};
    int l[2] = {(int)data.size(), 0};
    ss_media_frame_out o;
    if (ss_media_frame_prepare(p.key, channel, streamtype, frametype, 0, b, l, &o) != 0)
        return;
    streams_kcp_outdata(p.kcp, channel, streamtype, frametype, reinterpret_cast<const char *>(o.header),
                        reinterpret_cast<const char *>(o.enc), reinterpret_cast<const char *>(o.rest[0]),
                        reinterpret_cast<const char *>(o.rest[1]), SS_MEDIA_FRAME_HEADER_LEN, o.enclen,
                        o.restlen[0], o.restlen[1]);
    ss_media_frame_release(&o);
}

// Until login only prelogin and login are accepted; any other operation gets the peer sent away.
// Unknown operations after login are ignored.
void FrontEnd::onControl(Peer &p, ss_ctrl_msg &msg, uint64_t now)
{
    if (!p.loggedIn && msg.op != SS_CTRL_OP_PRELOGIN && msg.op != SS_CTRL_OP_LOGIN) {
        fprintf(stderr, "testcam: message before login refused\n");
        sendAway(p, now);
        return;
    }
    switch (msg.op) {
    case SS_CTRL_OP_PRELOGIN:
        onPrelogin(p, msg);
        break;
    case SS_CTRL_OP_LOGIN:
        onLogin(p, msg, now);
        break;
    case SS_CTRL_OP_HANDSHAKE:
        if (answering(p))
            sendCmd(p, SS_CTRL_HANDSHAKE);
        break;
    case SS_CTRL_OP_SET_HEARTBEAT_INFO: {
        int i = 0, c = 0;
        // The two values set the silence limit in tick; a message that cannot be read leaves the
        // previous ones in force.
        if (ss_srv_read_heartbeat(&msg, &i, &c) == 0) {
            p.hbInterval = i;
            p.hbCounts = c;
        }
        break;
    }
    case SS_CTRL_OP_LOGOUT:
        sendAway(p, now);
        break;
    default:
        break;
    }
}

// A message too short or with a wrong flag gets no answer, as no tag can be read from it. A
// readable but faulty header is refused at once, without reaching the recorder, the handler or the
// knobs. The rest is recorded, handled, shaped and then answered.
void FrontEnd::onCommand(Peer &p, uint8_t channel, const uint8_t *payload, uint32_t len)
{
    MsgHeader req;
    std::vector<uint8_t> body;
    const int read = readMessage(payload, len, req, body);
    if (read == -1 || read == -2) {
        fprintf(stderr, "testcam: malformed command message (%u bytes)\n", len);
        return;
    }
    Context c{cam_.state, channel, [this, &p]() -> StreamEngine & { return mediaOf(p); }, {}, p.id};
    Reply r;
    // A header that can be read but is wrong is answered, so the request ends at once.
    const char *why = read != 0 ? "data_len or size wrong" : requestHeaderFault(payload, req.cmd);
    if (why) {
        fprintf(stderr, "testcam: request 0x%08x refused: %s\n", req.cmd, why);
        r.send = true;
        r.result = kResultInvalidMsg;
        reply(p, channel, req, r, 0, false);
        return;
    }
    int delay = 0, laterDelay = 0;
    bool wrongLen = false, refused = false;
    {
        // The camera's state is one for all peers; the answer goes out after.
        std::lock_guard<std::mutex> g(cam_.lock);
        // Recorded before the lookup, so commands without a handler appear in the record as well.
        cam_.recorder.request(p.id, channel, req, body, p.hbInterval, p.hbCounts);
        if (const CommandEntry *e = findCommand(req.cmd)) {
            r = e->handler(c, req, body);
        } else {
            fprintf(stderr, "testcam: no handler for command 0x%08x\n", req.cmd);
            r.send = true;
            r.result = kResultNotSupported;
        }
        // Stays under the lock because it advances the command's sequence number and may draw from
        // the shared random source.
        delay = shapeAnswer(req, r, wrongLen, laterDelay, refused);
    }
    // A camera that refuses a command does not carry it out: no progress follows.
    if (refused)
        c.pushes.clear();
    reply(p, channel, req, r, delay, wrongLen);
    for (Push m : c.pushes) {
        // Counted on top of the reply's delay so that progress does not overtake the reply: 20 ms
        // with a delay of 100 and a further delay of 50 makes 170.
        m.afterMs += delay + laterDelay;
        push(p, channel, m);
    }
}

// The command's knobs bend the answer; its delay, and the further delay of
// the messages after it; refused when a knob's result code turned it down.
// Under the camera's lock.
int FrontEnd::shapeAnswer(const MsgHeader &req, Reply &r, bool &wrongLen, int &laterDelay, bool &refused)
{
    int delay = 0;
    auto f = opt_.knobs.commands.find(req.cmd);
    if (f == opt_.knobs.commands.end())
        return 0;
    const CommandFault &k = f->second;
    // Counted per command for the whole camera, so requests from different peers advance the same
    // number.
    const uint32_t seq = cam_.state.nextSeq(req.cmd);
    // resultTimes 0 applies the code to every request; 2 applies it to sequence numbers 1 and 2
    // only, so a third try gets the handler's own result.
    if (k.result >= 0 && (k.resultTimes == 0 || seq <= uint32_t(k.resultTimes))) {
        r.result = (uint32_t)k.result;
        refused = k.result != 0;
    }
    // The order of these knobs decides which wins: the request's param replaces a configured
    // result, and a numbered payload replaces a configured one.
    if (k.resultFromParam)
        r.result = req.param;
    if (k.hasPayload)
        r.payload = k.payload;
    if (k.numbered) {
        const std::string t = "{\"Seq\":" + std::to_string(seq) + "}";
        r.payload.assign(t.begin(), t.end());
    }
    // Each request takes the next entry and the last one repeats: {100, 50} delays the first by
    // 100 ms and all later ones by 50.
    if (!k.delayMs.empty())
        delay = k.delayMs[seq - 1 < k.delayMs.size() ? seq - 1 : k.delayMs.size() - 1];
    if (k.jitterMs > 0)
        delay += std::uniform_int_distribution<int>(0, k.jitterMs)(cam_.rng);
    wrongLen = k.wrongLen;
    laterDelay = k.laterDelayMs;
    // Only the reply is held back; the handler's work stands, and its pushes still follow unless
    // the command was refused.
    if (k.drop)
        r.send = false;
    return delay;
}

// The bytes are built now, so req and r need not live until the delay is over. Whether the camera
// is answering is asked here too, while push asks when its message is due.
void FrontEnd::reply(Peer &p, uint8_t channel, const MsgHeader &req, const Reply &r, int delay, bool wrongLen)
{
    // A request without a tag awaits nothing.
    if (!r.send || req.userdata == 0 || !answering(p))
        return;
    std::vector<uint8_t> m = replyMessage(req, r);
    // Flips bits in the lowest byte, so the value is sure to change: an empty payload then claims
    // 90 bytes.
    if (wrongLen)
        m[60] ^= 0x5A; // data_len no longer matches the payload
    Peer *pp = &p;
    after(p, delay, [this, pp, channel, m] { sendMedia(*pp, channel, kCmdStream, SS_MEDIA_FRAMETYPE_CMD, m); });
}

// The tag keeps its default of 0, since this message belongs to no request.
void FrontEnd::push(Peer &p, uint8_t channel, const Push &m)
{
    MsgHeader h;
    h.cmd = m.cmd;
    h.result = m.result;
    h.param = m.param;
    std::vector<uint8_t> msg = writeMessage(h, m.payload);
    Peer *pp = &p;
    after(p, m.afterMs, [this, pp, channel, msg] {
        if (answering(*pp))
            sendMedia(*pp, channel, kCmdStream, SS_MEDIA_FRAMETYPE_CMD, msg);
    });
}

// Messages a station must refuse, as fast as the link takes them: a reply
// to no request, a wrong flag and a wrong length, in turn.
void FrontEnd::sendBadReplies(Peer &p)
{
    // Limits one call, so that a long run of these messages does not keep the other peers waiting.
    constexpr int kPerTick = 2048;
    constexpr uint32_t kReplyCmd = 0x10061003; // live_video_idr
    for (int i = 0; i < kPerTick && p.badLeft > 0 && p.kcp; ++i) {
        uint32_t budget = 0, waiting = 0;
        int jam = 0;
        // Stops when more than a quarter of the budget is waiting, for example above 250 of 1000;
        // the next tick carries on from the kept counters.
        if (streams_kcp_getbuffer_info(p.kcp, &budget, &waiting, &jam) != 0 || waiting > budget / 4)
            break;
        MsgHeader h;
        h.stream = 0;
        h.cmd = kReplyCmd;
        // The running count in the low part gives each message a different tag.
        h.userdata = 0xbad0000000000000ull + p.badSent;
        std::vector<uint8_t> m = writeMessage(h, {});
        // Counts 0, 1 and 2 give an intact message with an unknown tag, one with a wrong flag and
        // one with a wrong length; 3 starts over.
        if (p.badSent % 3 == 1)
            m[0] ^= 0xff; // flag
        else if (p.badSent % 3 == 2)
            m[60] = 1; // a data length with no data
        sendMedia(p, 0, kCmdStream, SS_MEDIA_FRAMETYPE_CMD, m);
        ++p.badSent;
        --p.badLeft;
    }
    // tick calls this only while badLeft is above 0, so the total is printed once, at the end of
    // the run.
    if (p.badLeft == 0 || !p.kcp) {
        p.badLeft = 0;
        printf("bad replies sent %u\n", p.badSent);
        fflush(stdout);
    }
}

void FrontEnd::onFrame(Peer &p, uint8_t *frame, uint32_t size, uint64_t now)
{
    ss_frame_header h;
    uint8_t *payload = nullptr;
    uint32_t len = 0;
    if (ss_frame_open(p.key, frame, size, &h, &payload, &len) != 0) {
        fprintf(stderr, "testcam: frame dropped (%u bytes)\n", size);
        return;
    }
    // Set only after the frame could be opened, so unreadable data does not hold off the heartbeat
    // time-out.
    p.lastRecv = now;
    if (h.kind == SS_FRAME_KIND_CMD) {
        ss_ctrl_msg msg;
        if (ss_ctrl_parse(reinterpret_cast<const char *>(payload), len, &msg) != 0) {
            fprintf(stderr, "testcam: control message not readable\n");
            return;
        }
        onControl(p, msg, now);
        ss_ctrl_msg_free(&msg);
        return;
    }
    if (!p.loggedIn) {
        fprintf(stderr, "testcam: media before login refused\n");
        sendAway(p, now);
        return;
    }
    // Other media frames from a logged-in peer are ignored, though they have already counted as a
    // sign of life.
    if (h.frametype == SS_MEDIA_FRAMETYPE_CMD)
        onCommand(p, h.channel, payload, len);
}

void FrontEnd::onDatagram(const sockaddr_in &from, uint8_t *buf, size_t n, uint64_t now)
{
    // A plain command frame opens a version-1 login; anything else is KCP.
    ss_frame_header h;
    const bool plain = ss_frame_header_read(buf, (uint32_t)n, &h) == 0 && h.kind == SS_FRAME_KIND_CMD;
    auto it = peers_.find(keyOf(from));
    // A peer being sent away takes nothing more; but a datagram of the other
    // kind is a new connection from the same address and port.
    if (it != peers_.end() && it->second->dropAt) {
        // True when the kinds differ: a plain datagram for a KCP peer, or the reverse. The old
        // peer then goes at once, without waiting out its linger time.
        if (plain == (it->second->kcp != nullptr))
            erase(it);
        else
            return;
        it = peers_.end();
    }
    if (it == peers_.end()) {
        // Departures in this front end are published first, so they do not count against the
        // limits, which apply to all front ends together.
        if (countsStale_)
            publishCounts();
        if (cam_.peers() >= kMaxPeers || cam_.peers(false) >= kMaxPeersWithoutLogin) {
            fprintf(stderr, "testcam: too many peers, datagram dropped\n");
            return;
        }
        auto p = std::make_unique<Peer>();
        p->addr = from;
        p->id = keyOf(from);
        p->sock = sock_;
        p->lastRecv = now;
        p->version = plain ? 1 : 2;
        if (p->version == 2) {
            p->kcp = streams_kcp_create(0);
            // The pointer stays valid when p moves into the map, because only the unique_ptr
            // moves, not the Peer it owns.
            streams_kcp_setparam(p->kcp, kcpOut, p.get());
        }
        it = peers_.emplace(keyOf(from), std::move(p)).first;
        // Published at once, not at the end of the batch, so that the next limit check sees this
        // peer.
        publishCounts();
    }
    Peer &p = *it->second;
    if (!p.kcp) {
        onFrame(p, buf, (uint32_t)n, now);
        return;
    }
    streams_kcp_indata(p.kcp, reinterpret_cast<const char *>(buf), (int)n);
    int len = 0;
    // One datagram may complete several messages or none. The loop ends as soon as one of them
    // gets the peer sent away, leaving the rest unread.
    while (!p.dropAt) {
        char *f = streams_kcp_get_onefragment_buffer(p.kcp, &len);
        if (!f)
            break;
        onFrame(p, reinterpret_cast<uint8_t *>(f), (uint32_t)len, now);
        streams_kcp_releasedata_buffer(p.kcp);
    }
}

// Due functions run before the KCP update, so what they send can leave in the same round; removal
// comes last, when nothing below uses the peer any more.
void FrontEnd::tick(uint64_t now)
{
    for (auto it = peers_.begin(); it != peers_.end();) {
        Peer &p = *it->second;
        // Due entries are moved out before any runs, because a function that calls after would add
        // to the list and invalidate the iterator walking it.
        std::vector<Peer::Later> due;
        for (auto l = p.later.begin(); l != p.later.end();) {
            if (l->due <= now) {
                due.push_back(std::move(*l));
                l = p.later.erase(l);
            } else {
                ++l;
            }
        }
        for (auto &l : due)
            l.fn();
        if (p.badLeft > 0 && p.loggedIn && !p.dropAt)
            sendBadReplies(p);
        if (p.kcp)
            streams_kcp_update(p.kcp);
        // hbInterval counts as seconds: 5 with a count of 3 allows 15000 ms. The casts make the
        // multiplication 64-bit, so it cannot overflow int.
        const uint64_t silence = (uint64_t)p.hbInterval * (uint64_t)p.hbCounts * 1000u;
        if (!p.dropAt && now - p.lastRecv >= silence) {
            // Set to now, without the linger time, so the check at the end of this round removes
            // the peer straight away.
            p.dropAt = now; // heartbeat time-out
            countsStale_ = true;
        }
        // A negative setting turns this off and 0 logs the peer out on the first tick after login;
        // logoutSent keeps it to once per peer.
        if (p.loggedIn && !p.logoutSent && opt_.knobs.logoutAfterMs >= 0 &&
            now - p.loginAt >= (uint64_t)opt_.knobs.logoutAfterMs) {
            p.logoutSent = true;
            sendCmd(p, SS_CTRL_LOGOUT);
            sendAway(p, now);
        }
        if (p.dropAt && now >= p.dropAt)
            it = erase(it);
        else
            ++it;
    }
}

// Returns once stop is set, which is seen at the latest after the current wait and the work that
// follows it.
void FrontEnd::run(const std::atomic<bool> &stop)
{
    uint8_t buf[65536];
    uint64_t nextTick = 0;
    while (!stop) {
        // Timers and KCP updates run on their period, not per datagram.
        uint64_t now = zd_tick_ms();
        if (now >= nextTick) {
            tick(now);
            nextTick = now + kPollMs;
        }
        pollfd pf[2] = {{sock_, POLLIN, 0}, {wake_, POLLIN, 0}};
        // nextTick lies ahead of now here, so the wait is between 1 and kPollMs milliseconds. A
        // time-out or an interrupted poll goes back to test stop and the timers.
        if (poll(pf, 2, (int)(nextTick - now)) <= 0)
            continue;
        for (int i = 0; i < kBatch && (pf[0].revents & POLLIN); ++i) {
            sockaddr_in from{};
            socklen_t fl = sizeof from;
            // MSG_DONTWAIT ends the batch when the socket runs empty, where a blocking read would
            // hold up the timers and the queue.
            ssize_t n = recvfrom(sock_, buf, sizeof buf - 1, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &fl);
            if (n <= 0)
                break;
            onDatagram(from, buf, (size_t)n, zd_tick_ms());
        }
        if (pf[1].revents & POLLIN)
            drainQueue();
        if (countsStale_)
            publishCounts();
    }
}

} // namespace testcam
