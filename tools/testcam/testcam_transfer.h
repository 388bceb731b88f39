#pragma once
// Firmware upgrade and file import as a camera takes them: one transfer at
// a time, each step only after the one before it, the package header
// checked and the data counted against the length the header declares.
//
//   upgrade: start (544-byte header) -> start transfer -> data... -> end of
//            transfer -> burn -> progress... -> stop
//   import:  start (64-byte header) -> start transfer -> data... -> end of
//            transfer -> stop
// A stop is taken at any step and ends the transfer. The burn may also
// follow the last chunk directly (a sender that lost interest in the end of
// the transfer once everything was sent).
#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <chrono>
#include <vector>

namespace testcam {

constexpr uint32_t kResultBufferFull = 125;
constexpr uint32_t kResultDeviceBusy = 127;
constexpr uint32_t kResultFileInvalid = 129;
constexpr uint32_t kResultDataCorrupted = 130;
constexpr uint32_t kResultUpgrading = 133;
constexpr uint32_t kResultImporting = 134;
constexpr uint32_t kResultNotAllowed = 252;

// Command numbers of the two flows.
constexpr uint32_t kOtaStart = 0x101E1000;
constexpr uint32_t kOtaStartTransfer = 0x101E1001;
constexpr uint32_t kOtaData = 0x101E1002;
constexpr uint32_t kOtaStopTransfer = 0x101E1003;
constexpr uint32_t kOtaBurn = 0x101E1004;
constexpr uint32_t kOtaProgress = 0x101E1005;
constexpr uint32_t kOtaStop = 0x101E1006;
constexpr uint32_t kImportStart = 0x10201000;
constexpr uint32_t kImportStartTransfer = 0x10201001;
constexpr uint32_t kImportData = 0x10201002;
constexpr uint32_t kImportStopTransfer = 0x10201003;
constexpr uint32_t kImportStop = 0x10201004;

// Header sizes, magics and where each keeps its payload length.
constexpr size_t kFirmwareHeaderLen = 544;
constexpr size_t kFirmwareLengthAt = 60;
constexpr size_t kPackageHeaderLen = 64;
constexpr size_t kPackageLengthAt = 36;

class TransferSteps {
public:
    // Every n-th data chunk of a transfer (n >= 2) finds the camera's buffer
    // full and is answered 125 without being taken; 0: never.
    void setBufferFullEvery(uint32_t n) { bufferFullEvery_ = n; }
    // Every data chunk of a transfer is answered 125 for ms milliseconds
    // from its first chunk, as by a camera that drains its buffer slowly
    // (writing its flash); 0: never.
    void setBufferFullMs(uint32_t ms) { bufferFullMs_ = ms; }
    // What the burn progress queries answer in turn, the last one repeating;
    // empty: 0, then up by 25 to 100.
    void setBurnProgress(const std::vector<int> &steps) { burnSteps_.assign(steps.begin(), steps.end()); }
    // After n data chunks taken (n >= 1) the camera falls silent for good, as
    // one that hangs mid-transfer; 0: never.
    void setSilentAfterChunks(uint32_t n) { silentAfter_ = n; }
    // Whether the camera has fallen silent; read without the camera's lock.
    bool silenced() const { return silenced_.load(); }

    // The camera's answer to one command of the two flows from `peer`; 100
    // means the step is taken (a chunk is then to be kept).
    uint32_t step(uint64_t peer, uint32_t cmd, const std::vector<uint8_t> &payload);
    // A peer that goes away leaves its transfer behind.
    void peerGone(uint64_t peer);
    // The burn's progress for a query (setBurnProgress); 252 in rc unless
    // `peer` is burning.
    uint32_t burnProgress(uint64_t peer, uint32_t &rc);
    // Ends whatever transfer is open (the camera could not keep its data).
    void cancel() { kind_ = Kind::None; }

private:
    enum class Kind { None, Upgrade, Import };
    enum class Stage { Opened, Receiving, Received, Burning };

    uint32_t open(uint64_t peer, Kind kind, const std::vector<uint8_t> &header);
    uint32_t data(size_t n);

    Kind kind_ = Kind::None;
    Stage stage_ = Stage::Opened;
    uint64_t owner_ = 0;
    uint64_t expected_ = 0; // payload bytes the header declares
    uint64_t received_ = 0;
    uint64_t chunks_ = 0;   // data chunks offered, refused ones included
    uint32_t progress_ = 0; // burn progress queries answered
    uint32_t bufferFullEvery_ = 0;
    uint32_t bufferFullMs_ = 0;
    std::chrono::steady_clock::time_point firstChunk_;
    std::vector<uint32_t> burnSteps_;
    uint32_t silentAfter_ = 0;
    uint64_t taken_ = 0; // data chunks taken by this camera in all
    std::atomic<bool> silenced_{false};
};

} // namespace testcam
