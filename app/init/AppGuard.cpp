#include "AppGuard.h"

#include "Logger.h"
#include "QUIHelper.h"

#include <QFile>
#include <QStringList>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

LOGGING_CATEGORY("main")

namespace {

QString lockIn(const QString &folder)
{
    // The name of the session-wide marker, slashes mapped for a file name.
    return folder + QStringLiteral("/") + QStringLiteral("Global//ZENDREL").replace(QLatin1Char('/'), QLatin1Char('_')) +
           QStringLiteral(".lock");
}

// A runtime folder left by another user (after su) or removed is no place for
// the lock: without this the program would start unguarded.
bool usableFolder(const QString &folder)
{
    if (folder.isEmpty())
        return false;
    const QByteArray f = QFile::encodeName(folder);
    struct stat st;
    return stat(f.constData(), &st) == 0 && S_ISDIR(st.st_mode) && access(f.constData(), W_OK | X_OK) == 0;
}

QStringList lockCandidates()
{
    QStringList paths;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (usableFolder(runtime))
        paths << lockIn(runtime);
    paths << lockIn(QUIHelper::appPath());
    return paths;
}

} // namespace

AppGuard::~AppGuard()
{
    release();
}

QString AppGuard::lockPath()
{
    return lockCandidates().constFirst();
}

AppGuard::Result AppGuard::take()
{
    release();
    m_error.clear();
    QStringList reasons;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && !usableFolder(runtime)) {
        LOG_WARNING() << "(apgrd) the runtime folder" << runtime
                      << "is missing or not writable; the instance lock goes beside the program";
    }
    for (const QString &path : lockCandidates()) {
        const QByteArray name = QFile::encodeName(path);
        // Close-on-exec: a program started from here must not inherit the lock.
        const int fd = open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            reasons << QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
            continue;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fd = fd;
            return First;
        }
        const int e = errno;
        close(fd);
        if (e == EWOULDBLOCK)
            return AlreadyRunning;
        reasons << QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(strerror(e)));
    }
    m_error = reasons.join(QStringLiteral("; "));
    LOG_ERROR().noquote() << "(apgrd) no instance lock could be taken, not starting:" << m_error;
    return NoLock;
}

void AppGuard::release()
{
    if (m_fd < 0)
        return;
    flock(m_fd, LOCK_UN);
    close(m_fd);
    m_fd = -1;
}
