// Arbitrary bytes as a firmware image and as a configuration and custom
// package file, as given and with the file CRC made right: every input must
// end in a result, never a crash or a read out of bounds.
#include "AbstractAppender.h"
#include "PackageCrc.h"
#include "PackageFiles.h"
#include "fuzz_memfile.h"

#include <QByteArray>
#include <QFile>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

fuzzmem::MemFile *g_package = nullptr;

// Keeps the check's log lines off the console.
class DiscardAppender : public AbstractAppender
{
protected:
    void append(const QDateTime &, Logger::LogLevel, const char *, int, const char *, const QString &,
                const QString &) override
    {
    }
};

void setUp()
{
    if (!fuzzmem::setDeployText("[deploy]\npackageScrambleTable=0f1e2d3c4b5a69788796a5b4c3d2e1f0\n"))
        std::abort();
    g_package = new fuzzmem::MemFile("package.bin");
    static DiscardAppender discard;
    cuteLogger->registerCategoryAppender(QStringLiteral("kevrin"), &discard);
}

// Config and custom checks of one package file; a failed check leaves nothing
// to import.
void checkPackage(const QByteArray &file)
{
    if (!g_package->write(file.constData(), size_t(file.size())))
        std::abort();
    const QString path = QString::fromStdString(g_package->path());
    for (bool custom : {false, true}) {
        const KRetError rc = custom ? PackageFiles::checkCustomFile(path) : PackageFiles::checkConfigFile(path);
        const HeldPackagePtr held = custom ? PackageFiles::customPackage() : PackageFiles::configPackage();
        if (rc == KRET_OK && (!held || held->header.accepted != 1 || held->image.size() != file.size()))
            std::abort();
        if (rc != KRET_OK && held)
            std::abort();
    }
}

void checkFirmware(const QByteArray &file)
{
    QByteArray image = file;
    if (PackageFiles::checkFirmwareFile(image) != KRET_OK && image != file)
        std::abort(); // a failed check must leave the image as it was
}

// The input with its file CRC (bytes 4-7, over byte 8 to the end) made right,
// so that what the fuzzer changes reaches the checks after the CRC.
QByteArray withFileCrc(QByteArray file)
{
    if (file.size() < 8)
        return file;
    const unsigned crc = packageCrc32(0xFFFFFFFFu, reinterpret_cast<const unsigned char *>(file.constData()) + 8,
                                      file.size() - 8);
    for (int i = 0; i < 4; ++i)
        file[4 + i] = char(crc >> (8 * i));
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = (setUp(), true);
    (void)ready;
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    checkFirmware(input);
    checkPackage(input);
    const QByteArray fixed = withFileCrc(input);
    if (fixed != input) {
        checkFirmware(fixed);
        checkPackage(fixed);
    }
    return 0;
}
