/*
 * Supplies the system-call steps by which a settings file is replaced whole. IniWrite finds the
 * real target with writeTarget(), checks it with replaceRefusal(), tries the disk with
 * reserveRoom(), writes a new file, completes it with settleFile(), does the rename itself and
 * then calls flushFolder(). Failures come back as a SettingsReason, empty on success, and errno is
 * read before a later close() or unlink() can change it.
 */
#include "AppConfigDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <atomic>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace configdisk {
namespace {

// As the kernel's own limit on links followed in one path.
constexpr int kMaxLinks = 40;

int openFile(const QString &path, int flags, mode_t mode = 0)
{
    int fd;
    do
        fd = ::open(local(path).constData(), flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// write() may take just a part of the text, so the loop goes on from where it stopped. On false,
// errno holds the cause for the caller.
bool writeAll(int fd, const QByteArray &text)
{
    const char *p = text.constData();
    qint64 left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// A process that still runs, whoever's it is.
bool stillRuns(qint64 pid)
{
    // Ten digits can exceed a pid_t, hence the upper bound. This process's own id counts as not
    // running, since an earlier process may have had it; so removeLeftovers() must not run here
    // during a write of the same target.
    if (pid <= 0 || pid > INT_MAX || pid == getpid())
        return false;
    // Signal 0 is not delivered and just tests for the process; EPERM means that it exists under
    // another user.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

} // namespace

QByteArray local(const QString &path)
{
    return QFile::encodeName(path);
}

QString writeTarget(const QString &path, SettingsReason *why)
{
    QString current = path;
    // A chain of 40 links still resolves, as the last pass finds the file itself; a 41st link, or
    // a loop, gives ELOOP.
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat st;
        // A path that does not exist is returned too, so a first write can create it, even through
        // a link to nothing.
        if (::lstat(local(current).constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        char link[PATH_MAX];
        const ssize_t n = ::readlink(local(current).constData(), link, sizeof link);
        // readlink() cuts a long target without an error, so a full buffer counts as too long.
        if (n < 0 || size_t(n) >= sizeof link) {
            *why = reasonOf(n < 0 ? errno : ENAMETOOLONG);
            return QString();
        }
        const QString to = QFile::decodeName(QByteArray(link, int(n)));
        // A relative target counts from the link's own folder: "b.ini" in the link "/etc/x/a.ini"
        // gives "/etc/x/b.ini".
        current = QDir::isAbsolutePath(to) ? to : QFileInfo(current).path() + QLatin1Char('/') + to;
    }
    *why = reasonOf(ELOOP);
    return QString();
}

// rename() asks for rights on the folder, not for write permission on the file it replaces, so
// these checks keep a read-only or foreign file from being replaced.
SettingsReason replaceRefusal(const struct stat &st)
{
    if (!S_ISREG(st.st_mode))
        return SettingsReason(SettingsReason::NotPlainFile);
    if (st.st_uid != geteuid())
        return SettingsReason(SettingsReason::OtherUser);
    if (!(st.st_mode & S_IWUSR))
        return SettingsReason(SettingsReason::ReadOnly,
                              QStringLiteral("%1").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')));
    return SettingsReason();
}

SettingsReason reasonOf(int error)
{
    if (error == ENOSPC)
        return SettingsReason(SettingsReason::DiskFull);
    return SettingsReason::system(error);
}

SettingsReason writeNewFile(const QString &path, const QByteArray &text)
{
    const int fd = openFile(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0)
        return reasonOf(errno);
    bool ok = writeAll(fd, text);
    int error = errno;
    // close() can report a write that failed late; an earlier error is kept as the cause.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok)
        return SettingsReason();
    ::unlink(local(path).constData());
    return reasonOf(error);
}

SettingsReason reserveRoom(const QString &scratch, qint64 bytes)
{
    const int fd = openFile(scratch, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return reasonOf(errno);
    // Two blocks more: the last block of the file and a lock file beside it.
    struct statvfs vfs;
    const qint64 block = ::fstatvfs(fd, &vfs) == 0 && vfs.f_frsize > 0 ? qint64(vfs.f_frsize) : 4096;
    // posix_fallocate() returns its error instead of setting errno. With 4096-byte blocks, 10000
    // bytes ask for 18192.
    const int error = posix_fallocate(fd, 0, bytes + 2 * block);
    ::close(fd);
    ::unlink(local(scratch).constData());
    // A file system that cannot reserve still gets its file checked after.
    if (error == 0 || error == EOPNOTSUPP || error == EINVAL)
        return SettingsReason();
    return reasonOf(error);
}

SettingsReason folderRefusal(const QString &folder, const SettingsReason &otherwise)
{
    if (::access(local(folder).constData(), W_OK | X_OK) != 0)
        return reasonOf(errno);
    struct statvfs vfs;
    if (::statvfs(local(folder).constData(), &vfs) == 0 && vfs.f_bavail == 0)
        return reasonOf(ENOSPC);
    return otherwise;
}

SettingsReason settleFile(const QString &path, const struct stat *was)
{
    const int fd = openFile(path, O_RDONLY);
    if (fd < 0)
        return reasonOf(errno);
    SettingsReason why;
    struct stat now;
    // The owner goes first, as a change of owner can clear mode bits that fchmod() then restores.
    // The flush comes last, so that text, owner and mode are on disk before the rename.
    if (was && ::fstat(fd, &now) == 0 && (now.st_uid != was->st_uid || now.st_gid != was->st_gid) &&
        ::fchown(fd, was->st_uid, was->st_gid) != 0)
        why = SettingsReason(SettingsReason::CannotKeepOwner, QString(), reasonOf(errno));
    else if (was && ::fchmod(fd, was->st_mode & 07777) != 0)
        why = SettingsReason(SettingsReason::CannotKeepMode, QString(), reasonOf(errno));
    else if (::fsync(fd) != 0)
        why = reasonOf(errno);
    ::close(fd);
    return why;
}

SettingsReason missingFolder(const QString &folder)
{
    struct stat st;
    if (::stat(local(folder).constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? SettingsReason() : SettingsReason(SettingsReason::NotAFolder, folder);
    if (errno == ENOENT || errno == ENOTDIR)
        return SettingsReason(SettingsReason::FolderMissing, folder);
    return SettingsReason(SettingsReason::FolderError, folder, reasonOf(errno));
}

SettingsReason rewriteFile(const QString &path, const std::function<QByteArray(const QByteArray &)> &change)
{
    const int fd = openFile(path, O_RDWR);
    if (fd < 0)
        return reasonOf(errno);
    QByteArray text;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            text.append(buf, int(n));
    int error = errno;
    bool ok = n == 0;
    if (ok) {
        const QByteArray changed = change(text);
        // Truncation cuts what a shorter text leaves: 60 bytes written over 100 leave 40 old ones
        // at the end.
        ok = ::lseek(fd, 0, SEEK_SET) == 0 && writeAll(fd, changed) && ::ftruncate(fd, changed.size()) == 0;
        error = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    return ok ? SettingsReason() : reasonOf(error);
}

SettingsReason flushFolder(const QString &folder)
{
    const int fd = openFile(folder, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return reasonOf(errno);
    const bool ok = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    return ok ? SettingsReason() : reasonOf(error);
}

QString newFileName(const QString &target)
{
    // Atomic, so threads get different names; the first one of process 1234 for "setup.ini" is
    // "setup.ini.1234-1.new", a form the pattern in removeLeftovers() must keep matching.
    static std::atomic<unsigned> count{0};
    return QStringLiteral("%1.%2-%3.new").arg(target).arg(qint64(getpid())).arg(++count);
}

int removeLeftovers(const QString &target)
{
    const QFileInfo info(target);
    // newFileName(), and the lock and temporary files the settings library
    // makes beside such a file while it writes it.
    const QRegularExpression ours(QStringLiteral("^%1\\.(\\d{1,10})-\\d{1,10}\\.new(\\.lock|\\.[A-Za-z0-9]{6})?$")
                                      .arg(QRegularExpression::escape(info.fileName())));
    QDir folder(info.path());
    int removed = 0;
    // The wildcard is a coarse filter that also lets "setup.ini.bak" through; the pattern decides.
    const QStringList names = folder.entryList({info.fileName() + QStringLiteral(".*")},
                                               QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QRegularExpressionMatch m = ours.match(name);
        if (m.hasMatch() && !stillRuns(m.captured(1).toLongLong()) && folder.remove(name))
            ++removed;
    }
    return removed;
}

} // namespace configdisk
