#pragma once
// Checks of the package files imported into cameras, and the two process-wide
// slots that hold the last configuration and custom package that passed.
#include "KEnums.h"
#include "PackageFileHeader.h"

#include <QByteArray>
#include <QString>
#include <memory>

// A package that passed its check. Never changed once published: imports
// keep reading their copy even while a new check of the same kind runs.
struct HeldPackage
{
    PackageFileHeader header; // scrambled 0, accepted 1, payloadCrc of the clear payload
    QByteArray image;         // the whole file: stored header, then the clear payload

    QByteArray headerBytes() const { return header.toBytes(); }
    QByteArray payload() const { return image.mid(PackageFileHeader::kSize, int(header.payloadLength)); }
};
using HeldPackagePtr = std::shared_ptr<const HeldPackage>;

class PackageFiles
{
public:
    // 0: the package is valid and held; 1: any failure, the slot is empty.
    static KRetError checkConfigFile(const QString &path);
    static KRetError checkCustomFile(const QString &path);
    // 0: valid, `image` now holds the clear image; 1: any failure, `image` unchanged.
    static KRetError checkFirmwareFile(QByteArray &image);

    // The held packages; null when the last check of that kind failed or none ran.
    static HeldPackagePtr configPackage();
    static HeldPackagePtr customPackage();

    // Largest configuration or custom package read into memory.
    static constexpr qint64 kMaxPackageSize = 256LL * 1024 * 1024;
};
