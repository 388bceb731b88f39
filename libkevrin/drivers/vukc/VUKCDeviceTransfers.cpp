// Package import and firmware upgrade over the camera's session: the shared
// flows (PackageTransfer.h) bound to the file-upload and upgrade requests.
// Imports always go to channel 0; an upgrade to the caller's channel.
#include "VUKCDeviceImpl.h"

#include "PackageTransfer.h"
#include "vukc_api.h"

namespace {

// Runs package imports and firmware upgrades by giving PackageTransfer a set of library calls to
// work with. importCalls and upgradeCalls fill a TransferCalls with small functions that take the
// session first and have the channel already bound, so the flow need not be told a channel. Each
// public method makes its own set and a temporary PackageTransfer, and returns the result of that
// flow. The order of the calls is up to PackageTransfer.
const TransferProtocol kVukcTransfer = {
    "(vkdvipl)", VUK_ERR_BUFFER_FULL, true, true, true, "up firm handle is null", "device %1 on %2 firmup exited...",
};

// Drops the const to fit the library's data arguments. Nothing is copied, so the data must stay
// alive until the call returns.
uint8_t *bytes(const char *data) { return reinterpret_cast<uint8_t *>(const_cast<char *>(data)); }

// Sets the five upload calls and leaves burn, burnProgress, reboot and setHeartbeat unset, so the
// import flow cannot count on those.
TransferCalls importCalls()
{
    TransferCalls c;
    c.start = [](void *s, const QByteArray &header) {
        return vukc_file_upload_start(s, 0, bytes(header.constData()), uint32_t(header.size()));
    };
    c.startTransfer = [](void *s) { return vukc_file_upload_start_transfer(s, 0); };
    c.sendChunk = [](void *s, const char *data, int n) {
        return vukc_file_upload_transfer_data(s, 0, bytes(data), uint32_t(n));
    };
    c.stopTransfer = [](void *s) { return vukc_file_upload_stop_transfer(s, 0); };
    c.stop = [](void *s) { return vukc_file_upload_stop(s, 0); };
    return c;
}

// The lambdas capture channel by value because they are called after this function has returned.
// setHeartbeat alone takes no channel, as its library call is given just the session.
TransferCalls upgradeCalls(uint8_t channel)
{
    TransferCalls c;
    c.start = [channel](void *s, const QByteArray &header) {
        return vukc_ota_start(s, channel, bytes(header.constData()), uint32_t(header.size()));
    };
    c.startTransfer = [channel](void *s) { return vukc_ota_start_transfer(s, channel); };
    c.sendChunk = [channel](void *s, const char *data, int n) {
        return vukc_ota_transfer_data(s, channel, bytes(data), uint32_t(n));
    };
    c.stopTransfer = [channel](void *s) { return vukc_ota_stop_transfer(s, channel); };
    c.stop = [channel](void *s) { return vukc_ota_stop(s, channel); };
    c.burn = [channel](void *s) { return vukc_ota_start_program(s, channel); };
    c.burnProgress = [channel](void *s, unsigned &percent) {
        // Bridges the library's uint32_t and the flow's unsigned. percent is written whatever the
        // answer is, and is 0 if the library left p alone.
        uint32_t p = 0;
        const int answer = vukc_ota_get_program_progress(s, channel, &p);
        percent = p;
        return answer;
    };
    c.reboot = [channel](void *s) { return vukc_reboot(s, channel); };
    c.setHeartbeat = [](void *s, unsigned interval, unsigned missed) {
        return vukc_set_heartbeat_param(s, interval, missed);
    };
    return c;
}

} // namespace

KRetError VUKCDeviceImpl::importConfigFile(const KImportProgressCallback &progress)
{
    // A named local, so that the calls exist until the transfer has ended.
    const TransferCalls calls = importCalls();
    // The flag separates a configuration import (false) from a custom one (true); the library
    // calls are the same for both.
    return PackageTransfer(*this, kVukcTransfer, calls).importPackage(false, progress);
}

KRetError VUKCDeviceImpl::importCustomFile(const KImportProgressCallback &progress)
{
    const TransferCalls calls = importCalls();
    return PackageTransfer(*this, kVukcTransfer, calls).importPackage(true, progress);
}

KRetError VUKCDeviceImpl::importHeldPackage(bool custom, const std::shared_ptr<const HeldPackage> &package,
                                       const KImportProgressCallback &progress)
{
    const TransferCalls calls = importCalls();
    return PackageTransfer(*this, kVukcTransfer, calls).importPackage(custom, package, progress);
}

KRetError VUKCDeviceImpl::upgradeFirmware(const QByteArray &image, const KUpgradeProgressCallback &progress, int channel)
{
    const TransferCalls calls = upgradeCalls(uint8_t(channel));
    return PackageTransfer(*this, kVukcTransfer, calls).upgrade(image, progress);
}
