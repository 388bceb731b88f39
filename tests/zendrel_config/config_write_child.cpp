// Writes settings files as the program does, for the tests that need another
// user or a file system of their own. It prints "setup=0|1" (and "test=0|1")
// for what the writes returned and then each Warning on a line of its own.
//   write <file> <ReconnectInterval>
//       writes setup.ini `file`.
//   full <folder> <free pages>
//       in a mount namespace of its own, mounts a 64 KiB tmpfs on
//       <folder>/config and writes setup.ini and testSetup.ini there with room
//       to spare (copies go to <folder>/out as *.before), fills the file
//       system to leave <free pages> pages free and writes both again with
//       new values. What config then holds is copied to <folder>/out, and
//       "left=" lists any other file in config. Exit code 77 (the reason on
//       stderr) when the file system cannot be mounted.
#include "AppConfig.h"
#include "Logger.h"
#include "MemoryAppender.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr int kCannotMount = 77;

void print(const QString &line)
{
    printf("%s\n", line.toUtf8().constData());
}

// The mount is this process's alone: it goes with it.
bool mountSmallDisk(const QByteArray &at)
{
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        (mkdir(at.constData(), 0755) != 0 && errno != EEXIST) || mount("tmpfs", at.constData(), "tmpfs", 0, "size=64k") != 0) {
        fprintf(stderr, "cannot mount a tmpfs: %s\n", strerror(errno));
        return false;
    }
    return true;
}

void setPlans(int plans, int steps)
{
    AppConfig::AutoTestPlans.clear();
    for (int p = 0; p < plans; ++p) {
        QVector<AutoTestItem> items;
        for (int k = 0; k < steps; ++k)
            items.append({k % 13, 1 + k});
        AppConfig::AutoTestPlans.insert(QStringLiteral("Plan %1").arg(p), items);
    }
}

// Leaves `pages` pages of the file system free.
bool fill(const QString &folder, qint64 pages)
{
    struct statvfs vfs;
    if (statvfs(QFile::encodeName(folder).constData(), &vfs) != 0)
        return false;
    const qint64 bytes = (qint64(vfs.f_bavail) - pages) * qint64(vfs.f_frsize);
    const int fd = open(QFile::encodeName(folder + "/filler").constData(), O_WRONLY | O_CREAT, 0600);
    const bool ok = fd >= 0 && (bytes <= 0 || posix_fallocate(fd, 0, bytes) == 0);
    if (fd >= 0)
        close(fd);
    return ok && statvfs(QFile::encodeName(folder).constData(), &vfs) == 0 && qint64(vfs.f_bavail) == pages;
}

int full(const QString &folder, int pages)
{
    const QString config = folder + "/config";
    const QString out = folder + "/out";
    AppConfig::ReconnectInterval = 1004;
    setPlans(3, 10);
    if (!AppConfig::writeConfig(config + "/setup.ini") || !AppConfig::writeTestConfig(config + "/testSetup.ini"))
        return 2;
    QFile::copy(config + "/setup.ini", out + "/setup.ini.before");
    QFile::copy(config + "/testSetup.ini", out + "/testSetup.ini.before");
    if (!fill(config, pages)) {
        fprintf(stderr, "cannot leave %d pages free\n", pages);
        return 2;
    }
    AppConfig::ReconnectInterval = 2002;
    setPlans(6, 20);
    print(QStringLiteral("setup=%1").arg(AppConfig::writeConfig(config + "/setup.ini")));
    print(QStringLiteral("test=%1").arg(AppConfig::writeTestConfig(config + "/testSetup.ini")));
    QStringList left;
    for (const QString &name : QDir(config).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name == "setup.ini" || name == "testSetup.ini")
            QFile::copy(config + "/" + name, out + "/" + name);
        else if (name != "filler")
            left << name;
    }
    print("left=" + left.join(' '));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Before any thread exists: a new mount namespace needs a single thread.
    const bool isFull = argc == 4 && !strcmp(argv[1], "full");
    if (isFull && !mountSmallDisk(QByteArray(argv[2]) + "/config"))
        return kCannotMount;
    QCoreApplication app(argc, argv);
    MemoryAppender log;
    log.setFormat(QStringLiteral("%{type} %{message}"));
    cuteLogger->registerAppender(&log);
    cuteLogger->registerCategoryAppender(QStringLiteral("main"), &log);
    int code = 2;
    if (isFull) {
        code = full(QString::fromLocal8Bit(argv[2]), atoi(argv[3]));
    } else if (argc == 4 && !strcmp(argv[1], "write")) {
        AppConfig::ReconnectInterval = atoi(argv[3]);
        print(QStringLiteral("setup=%1").arg(AppConfig::writeConfig(QString::fromLocal8Bit(argv[2]))));
        code = 0;
    }
    for (const QString &line : log.lines().filter(QStringLiteral("Warning")))
        print(line);
    cuteLogger->removeAppender(&log);
    return code;
}
