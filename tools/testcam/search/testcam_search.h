#pragma once
// The test camera answers searches on the local network: it answers search
// requests with its search record, announces itself for listening stations,
// and takes network settings and factory test mode addressed to its MAC.
#include <stdint.h>

#include <memory>
#include <mutex>
#include <string>

#include "testcam_search_record.h"

struct sadp_responder;

namespace testcam {

struct SearchConfig {
    std::string ifname;        // interface whose address and MAC the record carries; empty: no search answers
    std::string recordFile;    // JSON object whose keys replace the built-in ones; empty: none
    unsigned announceMs = 1000;  // 0: no announcements; else at least 100
    uint16_t port = 0;         // request port; 0: $ZENDREL_SADP_PORT or the standard one
    std::string user;          // the login a set-up request must carry
    std::string password;
};

class SearchAnswer {
public:
    SearchAnswer() = default;
    ~SearchAnswer() { stop(); }
    SearchAnswer(const SearchAnswer &) = delete;
    SearchAnswer &operator=(const SearchAnswer &) = delete;

    // false with a message in err when the configuration cannot be served.
    bool start(const SearchConfig &config, std::string &err);
    void stop();
    bool running() const { return responder_ != nullptr; }

    // What the next answer carries.
    std::string json() const;
    int factoryTestMode() const;
    uint16_t port() const { return port_; }

private:
    static int onSetEth(void *user, const char *json, unsigned len);
    static int onFactoryTestMode(void *user, int mode);
    int publish(int result);

    mutable std::mutex mu_;
    SearchRecord record_;
    std::string user_;
    std::string password_;
    uint16_t port_ = 0;
    sadp_responder *responder_ = nullptr;
};

// Command line: --search-if NAME, --search-json FILE, --announce-ms N.
enum class OptionTaken { NotMine, Taken, Bad };
OptionTaken takeSearchOption(const std::string &name, const char *value, SearchConfig &config, std::string &err);
const char *searchUsage();

} // namespace testcam
