// Arbitrary bytes as a firmware image and as a configuration package file:
// every input must end in a result, never a crash or a read out of bounds.
#include "AbstractAppender.h"
#include "PackageFiles.h"

#include <QByteArray>
#include <QFile>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string g_dir;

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
    char tmpl[] = "/tmp/kevrin-package-fuzz-XXXXXX";
    g_dir = mkdtemp(tmpl);
    QFile deploy(QString::fromStdString(g_dir + "/deploy.ini"));
    deploy.open(QIODevice::WriteOnly);
    deploy.write("[deploy]\npackageScrambleTable=0f1e2d3c4b5a69788796a5b4c3d2e1f0\n");
    deploy.close();
    setenv("ZENDREL_DEPLOY_CONF", (g_dir + "/deploy.ini").c_str(), 1);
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

    const QString path = QString::fromStdString(g_dir + "/package.bin");
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(input);
    f.close();
    if (PackageFiles::checkConfigFile(path) == KRET_OK) {
        const HeldPackagePtr held = PackageFiles::configPackage();
        if (!held || held->header.accepted != 1 || held->image.size() != input.size())
            std::abort();
    } else if (PackageFiles::configPackage()) {
        std::abort(); // a failed check leaves nothing to import
    }
    return 0;
}
