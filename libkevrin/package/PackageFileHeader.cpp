/*
 * Converts both header structs to and from their raw bytes by plain copying, without checking any
 * field.
 */
#include "PackageFileHeader.h"

#include <string.h>

namespace {

template <typename Header>
Header headerFrom(const char *data)
{
    // Copied rather than cast, as data may be unaligned; the caller guarantees sizeof h readable
    // bytes.
    Header h;
    memcpy(&h, data, sizeof h);
    return h;
}

template <typename Header>
QByteArray bytesOf(const Header &h)
{
    return QByteArray(reinterpret_cast<const char *>(&h), sizeof h);
}

} // namespace

PackageFileHeader PackageFileHeader::fromBytes(const char *data) { return headerFrom<PackageFileHeader>(data); }
QByteArray PackageFileHeader::toBytes() const { return bytesOf(*this); }
FirmwareFileHeader FirmwareFileHeader::fromBytes(const char *data) { return headerFrom<FirmwareFileHeader>(data); }
QByteArray FirmwareFileHeader::toBytes() const { return bytesOf(*this); }
