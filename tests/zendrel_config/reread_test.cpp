// Every reader of the station's INI files reads what the file holds now: a
// file rewritten several times at the same size within one millisecond (the
// same size and modification time each time) reads as its last write.
#include "config_fixture.h"
#include "UpdateIni.h"

#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

struct Reader
{
    const char *name;
    const char *file;
    // The file's text and the read value, for write n (1 to 5) of the same size.
    QString value; // with %1 for n
    QByteArray (*text)(const QByteArray &value);
    QString (*read)(const QString &path);
};

const Reader kReaders[] = {
    {"settings", "setup.ini", "100%1",
     [](const QByteArray &v) { return "[System]\nVideoLostTimeout=" + v + "\n"; },
     [](const QString &path) {
         AppConfig::readConfig(path);
         return QString::number(AppConfig::VideoLostTimeout);
     }},
    {"plan file", "testSetup.ini", "10%1",
     [](const QByteArray &v) {
         return "[AutoTestPlan]\nCount=1\n[Plan_0]\nPlanName=line 7\nCount=1\nItem_0=1\nItemDelay_0=" + v + "\n";
     },
     [](const QString &path) {
         AppConfig::readTestConfig(path);
         const QVector<AutoTestItem> steps = AppConfig::AutoTestPlans.value(QStringLiteral("line 7"));
         return steps.size() == 1 ? QString::number(steps[0].delay) : QStringLiteral("<no step>");
     }},
    {"printer settings", "printer.ini", QString::fromUtf8("型号 IPC-%1"),
     [](const QByteArray &v) { return "[Printer]\nProductModelContext=" + v + "\n"; },
     [](const QString &path) {
         AppConfig::readPrinterConfig(path);
         return AppConfig::Printer.ProductModelContext;
     }},
    {"label layout", "layout.ini", QString::fromUtf8("序列号 Ä-%1"),
     [](const QByteArray &v) { return "[Printer]\nCustomizeContext_1=" + v + "\n"; },
     [](const QString &path) {
         return AppConfig::readPrinterLayout(path) ? AppConfig::Printer.CustomizeContext_1 : QStringLiteral("<refused>");
     }},
    {"version file", "version.ini", "V2.0.0.%1",
     [](const QByteArray &v) { return "[zendrel]\nversion=" + v + "\nurl=/tools/zendrel-" + v + ".tar\n"; },
     [](const QString &path) {
         QString version, url;
         readVersionIni(path, QStringLiteral("zendrel"), &version, &url);
         return url == "/tools/zendrel-" + version + ".tar" ? version : QStringLiteral("<url %1>").arg(url);
     }},
    {"remote configuration", "config.ini", "V1.12.7%1",
     [](const QByteArray &v) { return "[Common]\nipc_min_fw_for_vukc_v2=" + v + "\n"; },
     [](const QString &path) { return readConfigIniMinFirmware(path); }},
};

TEST_F(ConfigTest, AFileRewrittenAtTheSameSizeWithinAMillisecondReadsAsItsLastWrite)
{
    for (const Reader &r : kReaders) {
        const QString file = path(QLatin1String(r.file));
        struct stat first = {};
        for (int n = 1; n <= 5; ++n) {
            const QString value = r.value.arg(n);
            writeText(QLatin1String(r.file), r.text(value.toUtf8()));
            struct stat st = {};
            ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0) << r.name;
            if (n == 1)
                first = st;
            // Every write within the millisecond of the first.
            const struct timespec times[2] = {first.st_atim, first.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0) << r.name;
            ASSERT_EQ(st.st_size, first.st_size) << r.name << " write " << n;
            EXPECT_EQ(r.read(file), value) << r.name << " write " << n;
        }
    }
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join('\n').toStdString();
}

} // namespace
