#pragma once
// On-disk headers of the package files imported into cameras. All fields are
// little-endian; texts are NUL-terminated inside their fixed width.
#include <QByteArray>
#include <stddef.h>
#include <stdint.h>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "package headers are read as little-endian");

constexpr uint32_t kPackageDeviceType = 0xA0000001u;

// First 64 bytes of a configuration or custom package.
struct PackageFileHeader
{
    char magic[4];          // "KCTH"
    uint32_t fileCrc;       // CRC-32 from offset 8 to the end, as stored
    uint32_t deviceType;    // kPackageDeviceType
    char model[16];
    uint32_t version;       // custom packages: 1 suits every firmware
    uint32_t scrambled;     // non-zero: payload is scrambled
    uint32_t payloadLength; // the file is 64 + payloadLength bytes
    uint32_t payloadCrc;    // CRC-32 of the clear payload after a check
    uint32_t accepted;      // 1 in a held header that passed its check
    char reserved[16];

    static constexpr int kSize = 64;
    static PackageFileHeader fromBytes(const char *data); // kSize bytes
    QByteArray toBytes() const;
};

// First 544 bytes of a firmware image.
struct FirmwareFileHeader
{
    char magic[4]; // "KUFH"
    uint32_t fileCrc;
    uint32_t deviceType;
    char name[16];
    uint32_t version;
    uint32_t scrambled; // must be non-zero in a file
    char model[16];
    char kind[8]; // "uboot", "kernel", "rootfs", "appfs" or "flash"
    uint32_t payloadLength;
    uint32_t payloadCrc; // CRC-32 of the clear payload, written by the check
    char reserved[476];

    static constexpr int kSize = 544;
    static FirmwareFileHeader fromBytes(const char *data); // kSize bytes
    QByteArray toBytes() const;
};

static_assert(sizeof(PackageFileHeader) == PackageFileHeader::kSize, "package header layout");
static_assert(offsetof(PackageFileHeader, model) == 12 && offsetof(PackageFileHeader, version) == 28 &&
                  offsetof(PackageFileHeader, payloadLength) == 36 && offsetof(PackageFileHeader, accepted) == 44 &&
                  offsetof(PackageFileHeader, reserved) == 48,
              "package header offsets");
static_assert(sizeof(FirmwareFileHeader) == FirmwareFileHeader::kSize, "firmware header layout");
static_assert(offsetof(FirmwareFileHeader, model) == 36 && offsetof(FirmwareFileHeader, kind) == 52 &&
                  offsetof(FirmwareFileHeader, payloadLength) == 60 && offsetof(FirmwareFileHeader, payloadCrc) == 64 &&
                  offsetof(FirmwareFileHeader, reserved) == 68,
              "firmware header offsets");
