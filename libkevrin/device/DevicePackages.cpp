// Package checks and whether a checked package suits this camera.
#include "DeviceAbstract.h"

#include <string.h>

#include "Logger.h"
#include "PackageCrc.h"
#include "PackageFiles.h"
#include "software_version.h"

LOGGING_CATEGORY("kevrin")

namespace {

// Model of a held package; an empty slot has none.
QByteArray heldModel(const HeldPackagePtr &package)
{
    // An empty slot yields an empty model, so the comparisons that use this need no null check of
    // their own.
    return package ? kTextBytes(package->header.model) : QByteArray();
}

} // namespace

KRetError DeviceAbstract::checkConfigFile(const QString &path) { return PackageFiles::checkConfigFile(path); }

KRetError DeviceAbstract::checkCustomFile(const QString &path) { return PackageFiles::checkCustomFile(path); }

KRetError DeviceAbstract::checkFirmwareFile(QByteArray &image) { return PackageFiles::checkFirmwareFile(image); }

unsigned DeviceAbstract::crc32(unsigned crc, const unsigned char *data, int length)
{
    return packageCrc32(crc, data, length);
}

KRetError DeviceAbstract::importHeldPackage(bool custom, const HeldPackagePtr &,
                                            const KImportProgressCallback &progress)
{
    return custom ? importCustomFile(progress) : importConfigFile(progress);
}

bool DeviceAbstract::isConfigFileModelMatched() const
{
    return isConfigFileModelMatched(PackageFiles::configPackage());
}

bool DeviceAbstract::isCustomFileModelMatched() const
{
    return isCustomFileModelMatched(PackageFiles::customPackage());
}

bool DeviceAbstract::isConfigFileModelMatched(const HeldPackagePtr &package) const
{
    const QByteArray model = heldModel(package);
    DeviceLock g(mutex);
    // While DeviceModel2 is empty, every package matches, even an empty slot. Once it holds a
    // text, an empty slot is refused, because its empty model differs from it.
    const QByteArray model2 = kTextBytes(userData.DeviceModel2);
    return model2.isEmpty() || model2 == model;
}

bool DeviceAbstract::isCustomFileModelMatched(const HeldPackagePtr &package) const
{
    // Fetched before the mutex is taken. The block below holds the mutex for the model comparison
    // alone, so the version gate and its log line run without it.
    const QString version = getSoftwareVersion();
    {
        DeviceLock g(mutex);
        const QByteArray model2 = kTextBytes(userData.DeviceModel2);
        if (!model2.isEmpty() && model2 != heldModel(package))
            return false;
    }
    const uint32_t packageVersion = package ? package->header.version : 0;
    // The comparison goes character by character, so it follows version order only while each part
    // is padded to two digits: 01.06.57 sorts below 01.12.72, but an unpadded 1.6.57 would sort
    // above it. Below the limit only package version 1 is accepted; an empty slot counts as 0 and
    // is refused.
    if (version.compare(QLatin1String("01.12.72")) >= 0 || packageVersion == 1)
        return true;
    LOG_ERROR(QString("(dvastt) V%1 not support custom version %2").arg(version).arg(packageVersion));
    return false;
}

bool DeviceAbstract::isFirmwareFileModelMatched(const QByteArray &image) const
{
    // fromBytes gets a bare pointer and no length, so the size must be tested first. An image of
    // exactly kSize bytes passes.
    if (image.size() < FirmwareFileHeader::kSize) {
        LOG_ERROR("(dvastt) read firmware header failed");
        return false;
    }
    const FirmwareFileHeader header = FirmwareFileHeader::fromBytes(image.constData());
    const QByteArray model = kTextBytes(header.model);
    DeviceLock g(mutex);
    const QByteArray model2 = kTextBytes(userData.DeviceModel2);
    return model2.isEmpty() || model2 == model;
}

bool DeviceAbstract::isConfigCustomFileModelMatched()
{
    // Compares the two held packages with each other, not with the camera. Two empty slots count
    // as matched.
    return heldModel(PackageFiles::configPackage()) == heldModel(PackageFiles::customPackage());
}
