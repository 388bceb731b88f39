/*
 * Walks one transfer at a time through its stages and answers each command with a result code. For
 * a command other than a start, step() checks in turn that a transfer is open, that the command
 * belongs to its kind and that the peer owns it, before the stage decides. A kind_ of None means
 * nothing is open; the stage, owner and byte counts of the last transfer stay until open() resets
 * them.
 */
#include "testcam_transfer.h"

#include <string.h>

namespace testcam {

namespace {

constexpr uint32_t kOk = 100;

// Little-endian: the bytes 00 10 00 00 give 4096.
uint32_t rd32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

} // namespace

uint32_t TransferSteps::open(uint64_t peer, Kind kind, const std::vector<uint8_t> &header)
{
    const bool upgrade = kind == Kind::Upgrade;
    const size_t len = upgrade ? kFirmwareHeaderLen : kPackageHeaderLen;
    const char *magic = upgrade ? "KUFH" : "KCTH";
    // The size is checked first, so the reads of the magic and the length stay inside the header.
    // State changes only after the last check.
    if (header.size() != len || memcmp(header.data(), magic, 4) != 0)
        return kResultFileInvalid;
    const uint32_t expected = rd32(header.data() + (upgrade ? kFirmwareLengthAt : kPackageLengthAt));
    if (expected == 0)
        return kResultFileInvalid;
    kind_ = kind;
    stage_ = Stage::Opened;
    owner_ = peer;
    expected_ = expected;
    received_ = 0;
    chunks_ = 0;
    progress_ = 0;
    return kOk;
}

uint32_t TransferSteps::data(size_t n)
{
    // Refused chunks count too: with every third refused, offer 3 gets 125 and its repeat, offer
    // 4, can pass.
    ++chunks_;
    const auto now = std::chrono::steady_clock::now();
    if (chunks_ == 1)
        firstChunk_ = now;
    if (bufferFullMs_ && now - firstChunk_ < std::chrono::milliseconds(bufferFullMs_))
        return kResultBufferFull;
    if (bufferFullEvery_ >= 2 && chunks_ % bufferFullEvery_ == 0)
        return kResultBufferFull;
    if (received_ + n > expected_)
        return kResultDataCorrupted;
    received_ += n;
    // open() leaves taken_ alone, so this count runs across transfers.
    if (silentAfter_ && ++taken_ >= silentAfter_)
        silenced_ = true;
    return kOk;
}

uint32_t TransferSteps::step(uint64_t peer, uint32_t cmd, const std::vector<uint8_t> &payload)
{
    // The upper half of the number names the flow: 0x101E1002 gives 0x101E, an upgrade.
    const Kind want = (cmd >> 16) == (kOtaStart >> 16) ? Kind::Upgrade : Kind::Import;
    const uint32_t otherKind = kind_ == Kind::Upgrade ? kResultUpgrading : kResultImporting;
    if (cmd == kOtaStart || cmd == kImportStart) {
        if (kind_ == Kind::None)
            return open(peer, want, payload);
        return kind_ == want ? kResultDeviceBusy : otherKind;
    }
    // A stop with nothing open succeeds, so it can be repeated.
    if (kind_ == Kind::None)
        return cmd == kOtaStop || cmd == kImportStop ? kOk : kResultNotAllowed;
    if (kind_ != want)
        return otherKind;
    if (owner_ != peer)
        return kResultDeviceBusy;
    switch (cmd) {
    case kOtaStop:
    case kImportStop:
        kind_ = Kind::None;
        return kOk;
    case kOtaStartTransfer:
    case kImportStartTransfer:
        if (stage_ != Stage::Opened)
            return kResultNotAllowed;
        stage_ = Stage::Receiving;
        return kOk;
    case kOtaData:
    case kImportData:
        return stage_ == Stage::Receiving ? data(payload.size()) : kResultNotAllowed;
    case kOtaStopTransfer:
    case kImportStopTransfer:
        if (stage_ != Stage::Receiving)
            return kResultNotAllowed;
        // The stage stays Receiving, so missing chunks can still follow.
        if (received_ != expected_)
            return kResultDataCorrupted;
        stage_ = Stage::Received;
        return kOk;
    case kOtaBurn:
        if (stage_ != Stage::Received && !(stage_ == Stage::Receiving && received_ == expected_))
            return kResultNotAllowed;
        stage_ = Stage::Burning;
        progress_ = 0;
        return kOk;
    default:
        return kResultNotAllowed;
    }
}

void TransferSteps::peerGone(uint64_t peer)
{
    if (kind_ != Kind::None && owner_ == peer)
        kind_ = Kind::None;
}

uint32_t TransferSteps::burnProgress(uint64_t peer, uint32_t &rc)
{
    if (kind_ != Kind::Upgrade || stage_ != Stage::Burning || owner_ != peer) {
        rc = kResultNotAllowed;
        return 0;
    }
    rc = kOk;
    // Stops at the top instead of wrapping, which would start the progress again.
    const uint32_t n = progress_ < UINT32_MAX ? progress_++ : progress_;
    if (burnSteps_.empty())
        return n >= 4 ? 100 : n * 25;
    // With steps 10 and 60 the answers are 10, 60, 60.
    return burnSteps_[n < burnSteps_.size() ? n : burnSteps_.size() - 1];
}

} // namespace testcam
