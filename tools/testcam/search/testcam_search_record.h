#pragma once
// The camera's search record: the JSON object it answers searches with, and
// what network set-up and factory test mode change in it.
#include <stdint.h>

#include <string>

#include "testcam_search_nic.h"

struct cJSON;

namespace testcam {

// Result codes that go back to the station (100 success).
enum SetupResult {
    kSetupOk = 100,
    kSetupBadData = 108,
    kSetupBadParam = 111,
    kSetupUnauthorized = 119,
    kSetupWrongLogin = 120,
};

class SearchRecord {
public:
    SearchRecord();
    ~SearchRecord();
    SearchRecord(const SearchRecord &) = delete;
    SearchRecord &operator=(const SearchRecord &) = delete;

    // Built-in values, then the interface's address, mask and MAC, then the
    // keys of overrides (one JSON object, may be empty). false with err when
    // overrides is not an object or gives a key a value of the wrong kind.
    bool build(const NicInfo &nic, const std::string &overrides, std::string &err);

    std::string json() const;
    const uint8_t *mac() const { return mac_; }

    // Takes network settings from a set-up body when its login matches
    // user/password; returns a SetupResult. Nothing changes unless it is kSetupOk.
    int applyNetwork(const std::string &body, const std::string &user, const std::string &password);
    // Mode 0 leaves factory test mode, any other enters it.
    int applyFactoryTestMode(int mode);
    int factoryTestMode() const { return factoryMode_; }

private:
    cJSON *root_ = nullptr;
    uint8_t mac_[6] = {0, 0, 0, 0, 0, 0};
    int factoryMode_ = 0;
};

} // namespace testcam
