// Arbitrary bytes as a firmware image and as a configuration package file:
// every input must end in a result, never a crash or a read out of bounds.
#include "AbstractAppender.h"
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = (setUp(), true);
    (void)ready;
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));

    QByteArray image = input;
    if (PackageFiles::checkFirmwareFile(image) != KRET_OK && image != input)
        std::abort(); // a failed check must leave the image as it was

    if (!g_package->write(data, size))
        std::abort();
    const QString path = QString::fromStdString(g_package->path());
    if (PackageFiles::checkConfigFile(path) == KRET_OK) {
        const HeldPackagePtr held = PackageFiles::configPackage();
        if (!held || held->header.accepted != 1 || held->image.size() != input.size())
            std::abort();
    } else if (PackageFiles::configPackage()) {
        std::abort(); // a failed check leaves nothing to import
    }
    return 0;
}
