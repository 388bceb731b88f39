/*
 * Answers search datagrams for one camera and carries out set-up requests, on a single thread that
 * uses the sockets. Start checks the parameters, opens everything and launches the thread last;
 * the thread then sends due announcements and drains the request socket in turn. Search requests
 * are answered from the stored JSON, while set-up requests go to the caller's callbacks and are
 * acknowledged with the result. The JSON is shared with the caller's threads under a mutex. Stop
 * must be the last call on a responder, since it frees it.
 */
#include "sadp_responder.h"
#include "sadp_socket.h"
#include "sadp_wire.h"
#include "zd_tick.h"

#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <net/if.h>
#include <poll.h>
#include <string.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

using namespace sadpwire;

// param, the announcement target and the descriptors are fixed before the thread starts, so it
// reads them without a lock. mu guards json, and the last request's fields belong to the thread
// alone.
struct sadp_responder {
    sadp_responder_param_s param{};
    uint32_t announceAddr = 0;
    int announceIfindex = 0;
    int fd = -1;
    int announceFd = -1;
    int stopFd = -1;
    std::mutex mu;
    std::string json;
    std::atomic<unsigned> answered{0};
    // The station repeats a request until acknowledged: a repeat gets the same
    // answer without running the request again.
    uint8_t lastType = 0;
    uint32_t lastTxid = 0;
    int32_t lastResult = 0;
    std::thread thread;
};

namespace {

constexpr int kBusy = 136;

// Takes only the port from the sender. The txid is copied so that the station can match the answer
// to its request.
void reply(sadp_responder* r, const Message& to, uint8_t type, int32_t value, const std::string& body,
           const sockaddr_in& from, int ifindex)
{
    Message m;
    m.type = type;
    m.txid = to.txid;
    memcpy(m.mac, r->param.mac, sizeof m.mac);
    m.port = r->param.request_port;
    m.value = value;
    m.body = body;
    std::string wire;
    if (encode(m, wire))
        sendDatagramVia(r->fd, wire, INADDR_BROADCAST, ntohs(from.sin_port), ifindex, 0);
}

// Acknowledges with the saved result, so a repeat of txid 7 after a lost acknowledgement gets the
// same value and the callback runs once. Only the latest request is remembered. The callback runs
// on this thread, so searches wait until it returns.
void handleSetup(sadp_responder* r, const Message& req, const sockaddr_in& from, int ifindex)
{
    if (memcmp(req.mac, r->param.mac, sizeof req.mac) != 0)
        return;   // meant for another camera
    uint8_t ackType = req.type == SetEthRequest ? SetEthAck : FactoryModeAck;
    if (req.type != r->lastType || req.txid != r->lastTxid) {
        // Stays the answer when the caller set no callback for this request type.
        int result = kBusy;
        if (req.type == SetEthRequest && r->param.on_set_eth)
            result = r->param.on_set_eth(r->param.user, req.body.c_str(), unsigned(req.body.size()));
        else if (req.type == FactoryModeRequest && r->param.on_factory_test_mode)
            result = r->param.on_factory_test_mode(r->param.user, req.value);
        r->lastType = req.type;
        r->lastTxid = req.txid;
        r->lastResult = result;
    }
    reply(r, req, ackType, r->lastResult, std::string(), from, ifindex);
}

void announce(sadp_responder* r)
{
    Message m;
    m.type = Announce;
    memcpy(m.mac, r->param.mac, sizeof m.mac);
    m.port = r->param.request_port;
    {
        // Copy under the lock and send outside it, so a slow send does not hold up a caller
        // replacing the JSON.
        std::lock_guard<std::mutex> lock(r->mu);
        m.body = r->json;
    }
    std::string wire;
    if (encode(m, wire))
        sendDatagramVia(r->announceFd, wire, r->announceAddr, r->param.announce_port, r->announceIfindex, 0);
}

void run(sadp_responder* r)
{
    uint8_t buf[kMaxDatagram];
    uint64_t nextAnnounce = zd_tick_ms();
    for (;;) {
        int timeout = -1;
        if (r->announceFd >= 0) {
            uint64_t now = zd_tick_ms();
            if (now >= nextAnnounce) {
                announce(r);
                // Counted from now, not from the missed time: with an interval of 1000, an
                // announcement due at 10000 but sent at 10250 is followed by one at 11250, with no
                // burst to catch up.
                nextAnnounce = now + r->param.announce_interval_ms;
            }
            timeout = int(nextAnnounce - now > r->param.announce_interval_ms ? r->param.announce_interval_ms
                                                                             : nextAnnounce - now);
        }
        pollfd fds[2] = {{r->stopFd, POLLIN, 0}, {r->fd, POLLIN, 0}};
        if (poll(fds, 2, timeout) < 0)
            continue;
        if (fds[0].revents)
            return;
        if (!(fds[1].revents & POLLIN))
            continue;
        // Bounded so that a flood of requests cannot keep the thread from the stop signal and the
        // announcements; what is left makes the next poll return at once.
        for (int i = 0; i < 64; ++i) {
            sockaddr_in from{};
            bool truncated = false;
            int ifindex = 0;
            long n = recvDatagram(r->fd, buf, sizeof buf, &from, &ifindex, &truncated);
            if (n < 0)
                break;
            Message req;
            if (truncated || !decode(buf, size_t(n), req, nullptr))
                continue;
            if (req.type == SearchRequest) {
                std::string json;
                {
                    std::lock_guard<std::mutex> lock(r->mu);
                    json = r->json;
                }
                reply(r, req, SearchAnswer, 0, json, from, ifindex);
                ++r->answered;
            } else if (req.type == SetEthRequest || req.type == FactoryModeRequest) {
                handleSetup(r, req, from, ifindex);
            }
        }
    }
}

bool parseAddr(const char* text, uint32_t* out)
{
    in_addr a{};
    if (!text || !*text) {
        *out = INADDR_ANY;
        return true;
    }
    if (inet_pton(AF_INET, text, &a) != 1)
        return false;
    *out = a.s_addr;
    return true;
}

// Needs a thread that was joined or never started, because destroying a joinable std::thread ends
// the process.
void release(sadp_responder* r)
{
    if (r->fd >= 0)
        close(r->fd);
    if (r->announceFd >= 0)
        close(r->announceFd);
    if (r->stopFd >= 0)
        close(r->stopFd);
    delete r;
}

} // namespace

extern "C" {

sadp_responder* sadp_responder_start(const sadp_responder_param_s* param)
{
    if (!param || param->request_port == 0 || !param->search_json || !isJsonObject(param->search_json)
        || strlen(param->search_json) > kMaxBody)
        return nullptr;
    auto* r = new sadp_responder;
    r->param = *param;
    // The caller's strings may go away after this call, so no pointer to them is kept.
    r->param.announce_ip = nullptr;
    r->param.announce_ifname = nullptr;
    r->param.search_json = nullptr;
    r->json = param->search_json;
    if (param->announce_ip) {
        if (!parseAddr(param->announce_ip, &r->announceAddr) || r->announceAddr == 0
            || param->announce_port == 0 || param->announce_interval_ms < 100) {
            delete r;
            return nullptr;
        }
        if (param->announce_ifname) {
            r->announceIfindex = int(if_nametoindex(param->announce_ifname));
            if (r->announceIfindex == 0) {
                delete r;
                return nullptr;
            }
        }
        r->announceFd = openUdp(INADDR_ANY, 0, true, false, false);
    }
    r->fd = openUdp(INADDR_ANY, param->request_port, true, true, true);
    r->stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (r->fd < 0 || r->stopFd < 0 || (param->announce_ip && r->announceFd < 0)) {
        release(r);
        return nullptr;
    }
    r->thread = std::thread(run, r);
    return r;
}

int sadp_responder_set_search_json(sadp_responder* r, const char* json)
{
    if (!r || !json || strlen(json) > kMaxBody || !isJsonObject(json))
        return -1;
    std::lock_guard<std::mutex> lock(r->mu);
    r->json = json;
    return 0;
}

unsigned sadp_responder_answered(sadp_responder* r)
{
    return r ? r->answered.load() : 0;
}

// Must not be called from a callback: that runs on the very thread joined here.
void sadp_responder_stop(sadp_responder* r)
{
    if (!r)
        return;
    uint64_t one = 1;
    // An eventfd write only fails on counter overflow, which one stop cannot reach.
    (void)!write(r->stopFd, &one, sizeof one);
    r->thread.join();
    release(r);
}

} // extern "C"
