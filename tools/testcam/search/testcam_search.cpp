/*
 * Answers searches with the camera's search record and, unless turned off, announces it. start
 * checks the configuration, builds the record from the interface and the optional record file,
 * then opens the responder, which stop ends. Set-up requests come back through two static
 * callbacks that change the record and let publish hand its new text to the responder. mu_ guards
 * the record and the login, which callers and the responder's thread share.
 */
#include "testcam_search.h"

#include <stdio.h>
#include <string.h>

#include <fstream>
#include <sstream>

#include "sadp_responder.h"
#include "sadp_socket.h"

namespace testcam {

namespace {

constexpr std::streamsize kMaxRecordFile = 4096;

bool readRecordFile(const std::string &path, std::string &text, std::string &err)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        err = "cannot read " + path;
        return false;
    }
    // Asks for one byte more than is allowed: a file of 4096 bytes gives a count of 4096 and
    // passes, a longer one gives 4097 and is refused. A short read sets the stream's fail bit,
    // which does not matter, as gcount tells how much came.
    text.resize(size_t(kMaxRecordFile) + 1);
    in.read(&text[0], kMaxRecordFile + 1);
    text.resize(size_t(in.gcount()));
    if (text.empty()) {
        err = path + " is empty";
        return false;
    }
    if (in.gcount() > kMaxRecordFile) {
        err = path + " is longer than one search answer";
        return false;
    }
    return true;
}

// Announcements leave by the interface as limited broadcasts, which every
// station on the link hears whatever its subnet; loopback has no broadcast,
// so there they go to its subnet's broadcast address.
std::string announceAddress(const NicInfo &nic)
{
    if (nic.broadcast || nic.addr == 0)
        return "255.255.255.255";
    return ipText(nic.addr | ~nic.mask);
}

} // namespace

bool SearchAnswer::start(const SearchConfig &config, std::string &err)
{
    // A running responder ends before the checks, so a failed start leaves searches unanswered
    // instead of served with the old settings.
    stop();
    if (config.ifname.empty()) {
        err = "no interface to answer searches on";
        return false;
    }
    if (config.announceMs != 0 && config.announceMs < 100) {
        err = "announcements at most every 100 ms";
        return false;
    }
    if (config.password.empty()) {
        err = "search answers need the camera's password for set-up requests";
        return false;
    }
    uint16_t port = config.port;
    if (port == 0) {
        bool fromEnv = false;
        port = sadpwire::requestPortSetting(&fromEnv);
        if (port == 0) {
            err = "ZENDREL_SADP_PORT is not a port below 65535";
            return false;
        }
    }
    NicInfo nic;
    std::string overrides;
    if (!lookupNic(config.ifname, nic, err)
        || (!config.recordFile.empty() && !readRecordFile(config.recordFile, overrides, err)))
        return false;
    std::string json;
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (!record_.build(nic, overrides, err)) {
            err = (config.recordFile.empty() ? "" : config.recordFile + ": ") + err;
            return false;
        }
        json = record_.json();
        user_ = config.user;
        password_ = config.password;
    }
    const std::string announceIp = announceAddress(nic);
    // p points into announceIp, json and config, so these must live at least until
    // sadp_responder_start returns.
    sadp_responder_param_s p{};
    p.request_port = port;
    p.announce_ip = config.announceMs ? announceIp.c_str() : nullptr;
    p.announce_ifname = config.ifname.c_str();
    p.announce_port = uint16_t(port + 1);
    p.announce_interval_ms = config.announceMs;
    memcpy(p.mac, record_.mac(), sizeof p.mac);
    p.search_json = json.c_str();
    p.on_set_eth = onSetEth;
    p.on_factory_test_mode = onFactoryTestMode;
    p.user = this;
    {
        // Set-up callbacks may come at once; they find the responder under the lock.
        std::lock_guard<std::mutex> lock(mu_);
        responder_ = sadp_responder_start(&p);
    }
    if (!responder_) {
        err = "cannot open the search port " + std::to_string(port);
        return false;
    }
    port_ = port;
    return true;
}

// Does nothing when no responder runs, which start and the destructor rely on. It takes no lock: a
// callback may be waiting for mu_, and waiting for that callback with the lock held would never
// end.
void SearchAnswer::stop()
{
    if (responder_)
        sadp_responder_stop(responder_);
    responder_ = nullptr;
}

std::string SearchAnswer::json() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return record_.json();
}

int SearchAnswer::factoryTestMode() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return record_.factoryTestMode();
}

// Runs on the responder's thread with mu_ held.
int SearchAnswer::publish(int result)
{
    // A refused request has not changed the record, so the current answer stays in place. The
    // responder gets the code either way.
    if (result == kSetupOk)
        sadp_responder_set_search_json(responder_, record_.json().c_str());
    else
        fprintf(stderr, "testcam: set-up request refused with %d\n", result);
    return result;
}

// The body comes with a length, so it is copied by count and needs no ending zero.
int SearchAnswer::onSetEth(void *user, const char *json, unsigned len)
{
    auto *self = static_cast<SearchAnswer *>(user);
    std::lock_guard<std::mutex> lock(self->mu_);
    return self->publish(self->record_.applyNetwork(std::string(json, len), self->user_, self->password_));
}

int SearchAnswer::onFactoryTestMode(void *user, int mode)
{
    auto *self = static_cast<SearchAnswer *>(user);
    std::lock_guard<std::mutex> lock(self->mu_);
    return self->publish(self->record_.applyFactoryTestMode(mode));
}

} // namespace testcam
