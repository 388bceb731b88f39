#include "AppGuard.h"

#include "Logger.h"
#include "QUIHelper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

LOGGING_CATEGORY("main")

AppGuard::~AppGuard()
{
    release();
}

QString AppGuard::lockPath()
{
    // The name of the session-wide marker, slashes mapped for a file name.
    return QUIHelper::appPath() + QStringLiteral("/config/") +
           QStringLiteral("Global//ZENDREL").replace(QLatin1Char('/'), QLatin1Char('_')) + QStringLiteral(".lock");
}

AppGuard::Result AppGuard::take()
{
    release();
    m_error.clear();
    const QString path = lockPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray name = QFile::encodeName(path);
    // Close-on-exec: a program started from here must not inherit the lock.
    const int fd = open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    int e = errno;
    if (fd >= 0) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fd = fd;
            return First;
        }
        e = errno;
        close(fd);
        if (e == EWOULDBLOCK)
            return AlreadyRunning;
    }
    m_error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(strerror(e)));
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
