#pragma once
// The camera's network side: a UDP socket (127.0.0.1 unless given) serving both login
// versions. A camera serving on several threads has one front end per
// thread, each with a socket of its own on the same port (the kernel keeps
// every source address on one of them) and its own peers. A version-2 peer speaks KCP with conversation 0 from its first
// datagram and logs in with "prelogin" then "login". A version-1 peer sends
// its "login" as a plain datagram; the answer (plain, with "sessionid")
// moves it to KCP with the conversation that the session id names. Answers
// are those of the stream library's server side, bent by the knobs.
#include <netinet/in.h>
#include <stdint.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "packet_aes.h"
#include "ss_control_msg.h"
#include "stream_engine.h"
#include "stream_kcp.h"
#include "testcam_camera.h"
#include "testcam_commands.h"
#include "testcam_options.h"
#include "testcam_sender.h"

namespace testcam {

// Peers held at once, and of those without a login (over all front ends).
constexpr size_t kMaxPeers = 64;
constexpr size_t kMaxPeersWithoutLogin = 16;
// Time a peer that is being sent away stays, so its last answer goes out.
constexpr uint64_t kLingerMs = 300;
// Messages and bytes waiting in the send queue at most.
constexpr size_t kMaxQueued = 4096;
constexpr size_t kMaxQueuedBytes = 32u * 1024u * 1024u;

struct Peer {
    sockaddr_in addr{};
    int sock = -1;
    streams_kcp_sessioninfo *kcp = nullptr;
    packet_aes_info *key = nullptr;
    int version = 0; // 1 plain login first, 2 KCP from the start
    bool loggedIn = false;
    uint64_t lastRecv = 0;
    uint64_t loginAt = 0;
    uint64_t dropAt = 0; // non-zero: removed at this tick
    int hbInterval = 5, hbCounts = 3;
    bool logoutSent = false;
    int badLeft = 0; // bad replies still to send
    uint32_t badSent = 0;
    uint64_t id = 0;
    std::unique_ptr<StreamEngine> media; // made on the first stream command
    struct Later {
        uint64_t due;
        std::function<void()> fn;
    };
    std::vector<Later> later;
    ~Peer();
};

class FrontEnd : public Sender {
public:
    // Front end `index` of the camera's front ends.
    FrontEnd(const Options &o, Camera &cam, size_t index) : opt_(o), cam_(cam), counts_(cam.counts(index)) {}
    // The one front end of a camera of its own.
    explicit FrontEnd(const Options &o) : FrontEnd(o, std::make_unique<Camera>(o, 1)) {}
    ~FrontEnd() override;
    // Binds address:port, shared with the camera's other front ends when
    // it has several; false with a message.
    bool open(std::string &err);
    // Serves until stop becomes true.
    void run(const std::atomic<bool> &stop);
    bool send(PeerId peer, uint8_t channel, uint8_t stream, uint8_t frametype,
              std::vector<uint8_t> message) override;

private:
    FrontEnd(const Options &o, std::unique_ptr<Camera> own)
        : opt_(o), own_(std::move(own)), cam_(*own_), counts_(cam_.counts(0))
    {
    }
    void onDatagram(const sockaddr_in &from, uint8_t *buf, size_t n, uint64_t now);
    void onFrame(Peer &p, uint8_t *frame, uint32_t size, uint64_t now);
    void onControl(Peer &p, ss_ctrl_msg &msg, uint64_t now);
    void onCommand(Peer &p, uint8_t channel, const uint8_t *payload, uint32_t len);
    int shapeAnswer(const MsgHeader &req, Reply &r, bool &wrongLen, int &laterDelay, bool &refused);
    void reply(Peer &p, uint8_t channel, const MsgHeader &req, const Reply &r, int delay, bool wrongLen);
    void push(Peer &p, uint8_t channel, const Push &m);
    void onLoggedIn(Peer &p);
    StreamEngine &mediaOf(Peer &p);
    void drainQueue();
    std::map<uint64_t, std::unique_ptr<Peer>>::iterator erase(std::map<uint64_t, std::unique_ptr<Peer>>::iterator it);
    void onPrelogin(Peer &p, const ss_ctrl_msg &msg);
    void onLogin(Peer &p, const ss_ctrl_msg &msg, uint64_t now);
    void tick(uint64_t now);
    void sendCmd(Peer &p, const std::string &json);
    void sendMedia(Peer &p, uint8_t channel, uint8_t streamtype, uint8_t frametype, const std::vector<uint8_t> &data);
    void sendBadReplies(Peer &p);
    void sendAway(Peer &p, uint64_t now);
    void after(Peer &p, int ms, std::function<void()> fn);
    bool answering(const Peer &p) const;
    size_t count(bool loggedIn);
    void publishCounts();
    static int kcpOut(void *user, const char *buf, int len);

    Options opt_;
    std::unique_ptr<Camera> own_; // when the camera is this front end's alone
    Camera &cam_;
    PeerCounts &counts_;
    bool countsStale_ = false; // peers_ changed since the counts were published
    int sock_ = -1;
    int wake_ = -1; // eventfd: the send queue has messages
    std::map<uint64_t, std::unique_ptr<Peer>> peers_;

    struct Queued {
        PeerId peer;
        uint8_t channel, stream, frametype;
        std::vector<uint8_t> message;
    };
    std::mutex qlock_; // guards queue_, queuedBytes_ and loggedIn_
    std::deque<Queued> queue_;
    size_t queuedBytes_ = 0;
    std::set<PeerId> loggedIn_;
};

} // namespace testcam
