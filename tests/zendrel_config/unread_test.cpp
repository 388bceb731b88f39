// A settings file that could not be read is never written over: its values
// are the defaults for the run, every save of it is refused and says so,
// and it is written again once a read of it succeeds.
#include "AppConfigFile.h"
#include "config_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <functional>
#include <pwd.h>
#include <climits>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const kFiles[] = {"setup.ini", "testSetup.ini", "printer.ini"};

// One file as it is on disk: its kind, mode and bytes.
QByteArray snapshot(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return "<missing>";
    QByteArray shot = QByteArray::number(uint(st.st_mode), 8) + ' ';
    QFile f(path);
    if (S_ISREG(st.st_mode) && f.open(QIODevice::ReadOnly))
        shot += f.readAll();
    return shot;
}

struct Failure
{
    const char *name;
    // Turns the file into one that cannot be read.
    std::function<bool(const QString &path)> make;
    QString reason;
    // Makes it readable again as it was.
    std::function<void(const QString &path)> mend;
    // How the station's reads are made.
    void (*readAs)(const std::function<void()> &read) = [](const std::function<void()> &read) { read(); };
};

// Reads with no room for the copy the reader parses.
void readWithoutRoom(const std::function<void()> &read)
{
    struct rlimit was;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    struct rlimit tiny = was;
    tiny.rlim_cur = 1;
    auto *oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    read();
    ::setrlimit(RLIMIT_FSIZE, &was);
    ::signal(SIGXFSZ, oldHandler);
}

// Reads as a station in a container or chroot without /proc does.
void readWithoutProc(const std::function<void()> &read)
{
    setIniReadDescriptorFolder("/proc-not-mounted/self/fd");
    read();
    setIniReadDescriptorFolder("/proc/self/fd");
}

// The descriptor the next open gives: the lowest free one.
int nextDescriptor()
{
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(fd);
    return fd;
}

// Reads with one descriptor left: the reader's copy gets it, and QSettings,
// handed the copy's name, finds it but cannot open it.
void readWithOneDescriptor(const std::function<void()> &read)
{
    struct rlimit was;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
    struct rlimit one = was;
    one.rlim_cur = rlim_t(nextDescriptor()) + 1;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &one), 0);
    read();
    ::setrlimit(RLIMIT_NOFILE, &was);
}

// Reads as nobody when the test runs as root, who may read every file.
void readAsNobody(const std::function<void()> &read)
{
    if (::geteuid() != 0) {
        read();
        return;
    }
    const struct passwd *nobody = ::getpwnam("nobody");
    ASSERT_EQ(::seteuid(nobody ? nobody->pw_uid : 65534), 0);
    read();
    ASSERT_EQ(::seteuid(0), 0);
}

TEST_F(ConfigTest, AFileThatCouldNotBeReadIsNotWrittenUntilItReads)
{
    const QByteArray texts[] = {
        "[System]\nLanguage=en_us\nReconnectInterval=7\n",
        "[AutoTestPlan]\nCount=1\n[Plan_0]\nPlanName=Line A\nCount=1\nItem_0=2\nItemDelay_0=9\n",
        "[Printer]\nCopies=2\n",
    };
    const auto keep = [](const QString &) {};
    const Failure failures[] = {
        {"no room to read", [](const QString &) { return true; }, "no memory for reading: File too large", keep,
         readWithoutRoom},
        {"no /proc", [](const QString &) { return true; },
         "cannot reach its copy for reading through /proc: No such file or directory", keep, readWithoutProc},
        {"copy found but not opened", [](const QString &) { return true; },
         QStringLiteral("cannot reach its copy for reading through /proc: /proc/self/fd/%1 could not be opened")
             .arg(nextDescriptor()),
         keep, readWithOneDescriptor},
        {"over the bound",
         [](const QString &p) {
             QFile f(p);
             return f.open(QIODevice::Append) && f.write(QByteArray(int(IniRead::kMaxBytes), '#')) > 0;
         },
         "larger than 4194304 bytes",
         [](const QString &p) { QFile f(p); f.resize(f.size() - IniRead::kMaxBytes); }},
        {"FIFO",
         [](const QString &p) { return QFile::rename(p, p + ".was") && ::mkfifo(QFile::encodeName(p), 0600) == 0; },
         "not a regular file",
         [](const QString &p) { QFile::remove(p); QFile::rename(p + ".was", p); }},
        {"folder",
         [](const QString &p) { return QFile::rename(p, p + ".was") && QDir().mkdir(p); }, "not a regular file",
         [](const QString &p) { QDir().rmdir(p); QFile::rename(p + ".was", p); }},
        {"unreadable", [](const QString &p) { return ::chmod(QFile::encodeName(p), 0) == 0; }, "Permission denied",
         [](const QString &p) { ::chmod(QFile::encodeName(p), 0644); }, readAsNobody},
    };
    for (const Failure &c : failures) {
        SCOPED_TRACE(c.name);
        log.clear();
        QDir(path(c.name)).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(path(c.name)));
        QStringList files;
        for (int i = 0; i < 3; ++i) {
            files << path(QStringLiteral("%1/%2").arg(c.name, kFiles[i]));
            writeText(QStringLiteral("%1/%2").arg(c.name, kFiles[i]), texts[i]);
        }
        QByteArrayList before;
        for (const QString &f : files)
            ASSERT_TRUE(c.make(f)) << f.toStdString();
        for (const QString &f : files)
            before << snapshot(f);

        AppConfig::resetToStartValues();
        const auto readAll = [&] {
            AppConfig::readConfig(files[0]);
            AppConfig::readTestConfig(files[1]);
            AppConfig::readPrinterConfig(files[2]);
        };
        c.readAs(readAll);
        EXPECT_EQ(AppConfig::ReconnectInterval, 30);
        EXPECT_TRUE(AppConfig::AutoTestPlans.isEmpty());
        EXPECT_EQ(AppConfig::Printer.Copies, 1);
        const QMap<QString, SettingsReason> unread = unreadSettings();
        for (const QString &f : files)
            EXPECT_EQ(unread.value(f).log(), c.reason) << f.toStdString();

        // Save, Apply, Delete and the close: each a write of its files.
        QStringList told;
        setWriteNotice([&](const QString &file, const SettingsReason &why, bool unread) {
            told << file + " (" + why.log() + ")" + (unread ? "" : " not as unread");
        });
        AppConfig::ReconnectInterval = 77;
        AppConfig::Printer.Copies = 2;
        EXPECT_FALSE(AppConfig::writeConfig(files[0]));
        EXPECT_FALSE(AppConfig::writeTestConfig(files[1]));
        EXPECT_FALSE(AppConfig::writePrinterConfig(files[2]));
        setWriteNotice(nullptr);
        ASSERT_EQ(told.size(), 3) << told.join('\n').toStdString();
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(told[i], files[i] + " (" + c.reason + ")");
            EXPECT_EQ(snapshot(files[i]), before[i]) << files[i].toStdString();
        }
        // Nothing new beside them either.
        const int moved = QString(c.name) == "FIFO" || QString(c.name) == "folder" ? 3 : 0;
        EXPECT_EQ(QDir(path(c.name)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).size(),
                  3 + moved);
        const QStringList w = warnings();
        for (const QString &f : files) {
            EXPECT_EQ(w.filter("settings not read from " + f + " (" + c.reason + ")").size(), 1);
            EXPECT_EQ(w.filter("settings not written to " + f + " (it could not be read").size(), 1);
        }

        // Readable again: read, then written.
        for (const QString &f : files)
            c.mend(f);
        AppConfig::resetToStartValues();
        AppConfig::readConfig(files[0]);
        AppConfig::readTestConfig(files[1]);
        AppConfig::readPrinterConfig(files[2]);
        EXPECT_EQ(AppConfig::ReconnectInterval, 7);
        EXPECT_TRUE(unreadSettings().isEmpty());
        AppConfig::ReconnectInterval = 77;
        EXPECT_TRUE(AppConfig::writeConfig(files[0]));
        EXPECT_TRUE(AppConfig::writeTestConfig(files[1]));
        EXPECT_TRUE(AppConfig::writePrinterConfig(files[2]));
        EXPECT_EQ(stored(QStringLiteral("%1/setup.ini").arg(c.name), "System/ReconnectInterval").toInt(), 77);
    }
}

TEST_F(ConfigTest, CopiesOfReadsThatOldStationsLeftAreRemovedOnceTheirProcessIsGone)
{
    const QByteArray tmp = qgetenv("TMPDIR");
    ASSERT_TRUE(QDir().mkpath(path("tmp")));
    qputenv("TMPDIR", QFile::encodeName(path("tmp")));
    const QString dead = QStringLiteral("tmp/zendrel-ini-%1-1.ini").arg(INT_MAX);
    const QString running = QStringLiteral("tmp/zendrel-ini-%1-2.ini").arg(::getpid());
    const QString other = QStringLiteral("tmp/zendrel-ini-%1-x.ini").arg(INT_MAX);
    for (const QString &name : {dead, running, other})
        writeText(name, "[System]\n");
    EXPECT_GE(removeOldReadCopies(), 1);
    if (tmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", tmp);
    EXPECT_FALSE(QFile::exists(path(dead)));
    EXPECT_TRUE(QFile::exists(path(running)));
    EXPECT_TRUE(QFile::exists(path(other)));
}

} // namespace
