#pragma once
// What the camera remembers between commands: parameters that were set,
// the progress of a firmware burn, the files of an upgrade or import.
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "testcam_transfer.h"

namespace testcam {

// Bytes an upgrade or import may leave on disk in all.
constexpr uint64_t kMaxStoredBytes = 512ull * 1024 * 1024;

class CameraState {
public:
    // storeDir: folder for upgrade and import files; empty keeps none.
    explicit CameraState(std::string storeDir = std::string()) : storeDir_(std::move(storeDir)) {}

    // A parameter kind's body: the canned one with the keys set since.
    std::string param(uint16_t kind) const;
    // Sets the keys a JSON object names; 100, or 110 for anything else.
    uint32_t setParam(uint16_t kind, const std::vector<uint8_t> &body);

    // The device information names the serial number of this search record
    // (JSON), as a camera's own does.
    void takeSerialFrom(const std::string &searchJson);

    // Takes one upgrade or import command of a peer in the order of its
    // flow (testcam_transfer.h) and keeps headers and data; its result code.
    uint32_t transfer(uint64_t peer, uint32_t cmd, const std::vector<uint8_t> &payload);
    TransferSteps &steps() { return steps_; }
    // How many requests of a command came so far, this one included.
    uint32_t nextSeq(uint32_t cmd) { return ++seq_[cmd]; }
    // The progress a format reports, in order.
    void setFormatProgress(const std::vector<int> &steps) { formatProgress_ = steps; }
    const std::vector<int> &formatProgress() const { return formatProgress_; }

private:
    bool store(const char *name, const std::vector<uint8_t> &data, bool append);
    // Renames a stored file, when there is one.
    void keepPrevious(const char *name, const char *previous);

    std::string storeDir_;
    std::map<uint16_t, std::string> params_;
    std::map<uint32_t, uint32_t> seq_;
    TransferSteps steps_;
    uint64_t stored_ = 0;
    std::vector<int> formatProgress_{25, 50, 75, 100};
};

} // namespace testcam
