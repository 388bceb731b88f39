/*
 * Validates package files and keeps the accepted configuration and custom packages in memory. A
 * check goes from header fields to the CRC of the stored bytes, then unscrambles the payload and
 * computes the CRC of the clear bytes; this order matters because the file CRC covers the
 * scrambled form. Configuration and custom files share one routine and end in a slot, while a
 * firmware image is changed in the caller's array and not held.
 */
#include "PackageFiles.h"

#include "KText.h"
#include "Logger.h"
#include "PackageCrc.h"
#include "PackageScramble.h"

#include <QFile>
#include <QFileInfo>
#include <mutex>
#include <string.h>

LOGGING_CATEGORY("kevrin")

namespace {

// One held package. Every check takes a new generation when it starts and
// empties the slot; only the newest check may fill it, so a check that
// failed last always leaves the slot empty.
class PackageSlot
{
public:
    // The number returned must be handed to publish(). If check A gets 1 and check B then gets 2,
    // A's publish(1) is ignored even when A finishes last.
    quint64 begin()
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_package.reset();
        return ++m_generation;
    }
    void publish(quint64 generation, HeldPackagePtr package)
    {
        std::lock_guard<std::mutex> l(m_lock);
        if (generation == m_generation)
            m_package = std::move(package);
    }
    // The shared pointer keeps the package alive for its reader after begin() has emptied the
    // slot.
    HeldPackagePtr get()
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_package;
    }

private:
    std::mutex m_lock;
    HeldPackagePtr m_package;
    quint64 m_generation = 0;
};

PackageSlot &slotFor(bool custom)
{
    // Built once for the process; the initialization of a local static is thread-safe.
    static PackageSlot heldSlots[2];
    return heldSlots[custom ? 1 : 0];
}

template <size_t N>
bool textEmpty(const char (&field)[N])
{
    return kTextLength(field, N) == 0;
}

bool packageHeaderValid(const PackageFileHeader &h, qint64 fileSize, bool custom)
{
    // Custom packages must be scrambled, configuration packages may be clear. The sum is made in
    // 64 bits so that a large payloadLength cannot wrap: a payload of 1000 bytes needs a file of
    // exactly 1064. The size limit also keeps the later casts to int in range.
    return memcmp(h.magic, "KCTH", 4) == 0 && h.fileCrc != 0 && h.deviceType == kPackageDeviceType &&
           !textEmpty(h.model) && h.version != 0 && h.payloadLength != 0 && (!custom || h.scrambled != 0) &&
           fileSize == qint64(h.payloadLength) + PackageFileHeader::kSize &&
           fileSize <= PackageFiles::kMaxPackageSize;
}

bool firmwareHeaderValid(const FirmwareFileHeader &h, qint64 imageSize)
{
    static const char *const kinds[] = {"uboot", "kernel", "rootfs", "appfs", "flash"};
    // Compared as a whole text, so a longer word that merely begins with a known kind is refused.
    const QByteArray kind = kTextBytes(h.kind);
    bool kindOk = false;
    for (const char *k : kinds)
        kindOk = kindOk || kind == k;
    return memcmp(h.magic, "KUFH", 4) == 0 && h.fileCrc != 0 && h.deviceType == kPackageDeviceType &&
           !textEmpty(h.name) && h.version != 0 && h.scrambled != 0 && !textEmpty(h.model) && kindOk &&
           h.payloadLength != 0 && imageSize == qint64(h.payloadLength) + FirmwareFileHeader::kSize;
}

// CRC-32 from offset 8 to the end, the range that fileCrc covers.
unsigned storedFileCrc(const QByteArray &image)
{
    // Offset 8 skips the magic and fileCrc itself, which cannot be part of its own sum. Callers
    // have made sure that a full header is present, so the length stays positive.
    return packageCrc32(0xFFFFFFFFu, reinterpret_cast<const unsigned char *>(image.constData()) + 8,
                        image.size() - 8);
}

KRetError checkPackage(bool custom, const QString &path)
{
    const char *word = custom ? "custom" : "config";
    PackageSlot &slot = slotFor(custom);
    // Taken before the file is touched, so every failure below leaves the previous package
    // dropped.
    const quint64 generation = slot.begin();

    QFile file(path);
    // Shared exit of the failing steps: closes the file, logs the line and gives the result to
    // return.
    auto fail = [&file](const QString &line) {
        file.close();
        LOG_ERROR() << line;
        return KRET_FAILED;
    };
    // Only regular files: a FIFO or device chosen by mistake must not block or stream forever.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("(dvastt) open %1 %2 failed").arg(QLatin1String(word), path));

    // The header is read alone first, so that the size is checked before memory for the whole file
    // is allocated.
    const QByteArray head = file.read(PackageFileHeader::kSize);
    if (head.size() < PackageFileHeader::kSize)
        return fail(QStringLiteral("(dvastt) read %1 header failed").arg(QLatin1String(word)));
    auto held = std::make_shared<HeldPackage>();
    held->header = PackageFileHeader::fromBytes(head.constData());
    PackageFileHeader &h = held->header;

    const qint64 size = file.size();
    if (!packageHeaderValid(h, size, custom))
        return fail(QStringLiteral("(dvastt) file header is invalid"));

    // Left uninitialized because the read must fill it completely; a short read fails. The seek
    // goes back to 0 since the image includes the header.
    QByteArray image(int(size), Qt::Uninitialized);
    if (!file.seek(0) || file.read(image.data(), size) != size)
        return fail(QStringLiteral("(dvastt) read %1 data failed").arg(QLatin1String(word)));

    if (storedFileCrc(image) != h.fileCrc)
        return fail(QStringLiteral("(dvastt) %1 crc check failed").arg(QLatin1String(word)));

    // Must come after the CRC check, which needs the bytes as stored. A clear configuration
    // package skips this step.
    if (h.scrambled != 0) {
        QString error;
        if (!packageScramble(image.data() + PackageFileHeader::kSize, size - PackageFileHeader::kSize, &error))
            return fail(QStringLiteral("(dvastt) %1 cannot be unscrambled: %2").arg(QLatin1String(word), error));
        // Changed only in the held struct; the header bytes inside image stay as they were read.
        h.scrambled = 0;
    }
    file.close();

    // Logs the stored value before the next statement replaces it with the computed one.
    LOG_INFO("(dvastt) %s crc-1 0x%x", word, h.payloadCrc);
    h.payloadCrc = packageCrc32(0xFFFFFFFFu,
                                reinterpret_cast<const unsigned char *>(image.constData()) + PackageFileHeader::kSize,
                                int(h.payloadLength));
    h.accepted = 1;
    LOG_INFO("(dvastt) %s crc-2 0x%x", word, h.payloadCrc);
    LOG_INFO() << QStringLiteral("(dvastt) %1 for %2").arg(QLatin1String(word), kTextString(h.model));

    held->image = image;
    slot.publish(generation, std::move(held));
    return KRET_OK;
}

} // namespace

KRetError PackageFiles::checkConfigFile(const QString &path)
{
    return checkPackage(false, path);
}

KRetError PackageFiles::checkCustomFile(const QString &path)
{
    return checkPackage(true, path);
}

KRetError PackageFiles::checkFirmwareFile(QByteArray &image)
{
    // Must come first, because fromBytes() copies 544 bytes whatever the array holds.
    if (image.size() < FirmwareFileHeader::kSize) {
        LOG_ERROR("(dvastt) read firmware header failed");
        return KRET_FAILED;
    }
    FirmwareFileHeader h = FirmwareFileHeader::fromBytes(image.constData());
    if (!firmwareHeaderValid(h, image.size())) {
        LOG_ERROR("(dvastt) file header is invalid");
        return KRET_FAILED;
    }
    if (storedFileCrc(image) != h.fileCrc) {
        LOG_ERROR("(dvastt) firmware crc check failed");
        return KRET_FAILED;
    }
    // Unscramble a copy: the caller's array stays as it was on any failure.
    QByteArray clear = image;
    QString error;
    const qint64 payloadLength = clear.size() - FirmwareFileHeader::kSize;
    // The non-const data() detaches the copy from the caller's array, so the XOR does not reach
    // image.
    if (!packageScramble(clear.data() + FirmwareFileHeader::kSize, payloadLength, &error)) {
        LOG_ERROR() << QStringLiteral("(dvastt) firmware cannot be unscrambled: %1").arg(error);
        return KRET_FAILED;
    }
    // Marks the payload as clear. The header check demands a non-zero value here, so an image that
    // passed once is refused if it is checked again.
    h.scrambled = 0;
    h.payloadCrc = packageCrc32(
        0xFFFFFFFFu, reinterpret_cast<const unsigned char *>(clear.constData()) + FirmwareFileHeader::kSize,
        int(payloadLength));
    // Unlike in checkPackage(), the updated header goes back into the bytes. fileCrc keeps the
    // value for the scrambled file and no longer matches them.
    memcpy(clear.data(), &h, sizeof h);
    // The only write to the caller's array, reached after every step has succeeded.
    image = clear;
    return KRET_OK;
}

HeldPackagePtr PackageFiles::configPackage()
{
    return slotFor(false).get();
}

HeldPackagePtr PackageFiles::customPackage()
{
    return slotFor(true).get();
}
