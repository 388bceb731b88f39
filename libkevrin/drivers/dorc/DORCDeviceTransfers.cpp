// Package import and firmware upgrade over the command connection: the
// shared flows (PackageTransfer.h) bound to the library's import and upgrade
// calls. The protocol has no upgrade heartbeat and no channel.
#include "DORCDeviceImpl.h"

#include "PackageTransfer.h"

namespace {

// The import and upgrade entry points below each pair this table with a set of library calls and
// run one PackageTransfer to its end on the caller's thread. PackageTransfer keeps references to
// both, so table and calls must outlive it. The retry answer matters to the upgrade alone: in an
// import, an answer other than 100 to a chunk ends the flow.
const TransferProtocol kDorcTransfer = {
    "(dodvipl)", DORC_ERR_TRY_AGAIN, false, false, false, "upgrade firm handle is null",
    "device %1 on channel %2 firmup exited...",
};

TransferCalls importCalls()
{
    // Burn, burn progress, reboot and heartbeat stay empty, as the import flow calls none of them;
    // calling an empty std::function would throw.
    TransferCalls c;
    c.start = [](void *h, const QByteArray &header) {
        return DORC_StartImportFile(h, header.constData(), int(header.size()));
    };
    c.startTransfer = [](void *h) { return DORC_StartUploadFileData(h); };
    c.sendChunk = [](void *h, const char *data, int n) { return DORC_UploadFileData(h, data, n); };
    c.stopTransfer = [](void *h) { return DORC_FinishUploadFileData(h); };
    c.stop = [](void *h) { return DORC_FinishImportFile(h); };
    return c;
}

TransferCalls upgradeCalls()
{
    // setHeartbeat stays empty, which makes needsUpgradeHeartbeat false, so the upgrade skips both
    // heartbeat changes.
    TransferCalls c;
    c.start = [](void *h, const QByteArray &header) {
        return DORC_StartUpgrade(h, header.constData(), int(header.size()));
    };
    c.startTransfer = [](void *h) { return DORC_StartUploadUpgradeData(h); };
    c.sendChunk = [](void *h, const char *data, int n) { return DORC_UploadUpgradeData(h, data, n); };
    c.stopTransfer = [](void *h) { return DORC_FinishUploadUpgradeData(h); };
    c.stop = [](void *h) { return DORC_FinishUpgrade(h); };
    c.burn = [](void *h) { return DORC_StartUpgradeProgram(h); };
    c.burnProgress = [](void *h, unsigned &percent) {
        // The flow counts a percentage above 100 as a missed poll. An answer of 100 with -1
        // becomes 101 and is a miss, not progress.
        int p = 0;
        const int answer = DORC_GetUpgradeProgramProgress(h, &p);
        // A negative value is no percentage.
        percent = p < 0 ? 101u : unsigned(p);
        return answer;
    };
    c.reboot = [](void *h) { return DORC_RebootDevice(h); };
    return c;
}

} // namespace

KRetError DORCDeviceImpl::importConfigFile(const KImportProgressCallback &progress)
{
    // False picks the held configuration package and makes the progress function receive kind 0;
    // importCustomFile passes true and gets kind 1.
    const TransferCalls calls = importCalls();
    return PackageTransfer(*this, kDorcTransfer, calls).importPackage(false, progress);
}

KRetError DORCDeviceImpl::importCustomFile(const KImportProgressCallback &progress)
{
    const TransferCalls calls = importCalls();
    return PackageTransfer(*this, kDorcTransfer, calls).importPackage(true, progress);
}

KRetError DORCDeviceImpl::importHeldPackage(bool custom, const std::shared_ptr<const HeldPackage> &package,
                                       const KImportProgressCallback &progress)
{
    // The caller chooses the package here, so a check finishing meanwhile cannot swap it; a null
    // one ends in KRET_FAILED.
    const TransferCalls calls = importCalls();
    return PackageTransfer(*this, kDorcTransfer, calls).importPackage(custom, package, progress);
}

// The channel is not the protocol's: the command connection reaches the camera.
KRetError DORCDeviceImpl::upgradeFirmware(const QByteArray &image, const KUpgradeProgressCallback &progress, int)
{
    const TransferCalls calls = upgradeCalls();
    return PackageTransfer(*this, kDorcTransfer, calls).upgrade(image, progress);
}
