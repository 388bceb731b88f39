#include "AppGuard.h"

#include "Logger.h"
#include "QUIHelper.h"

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
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty())
        folder = QUIHelper::appPath();
    // The name of the session-wide marker, slashes mapped for a file name.
    return folder + QStringLiteral("/") + QStringLiteral("Global//ZENDREL").replace(QLatin1Char('/'), QLatin1Char('_')) +
           QStringLiteral(".lock");
}

bool AppGuard::take()
{
    release();
    const QByteArray path = lockPath().toLocal8Bit();
    // Close-on-exec: a program started from here must not inherit the lock.
    const int fd = open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        LOG_WARNING() << "(apgrd) cannot open the instance lock" << path << ":" << strerror(errno)
                      << "; starting without it";
        return true;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        m_fd = fd;
        return true;
    }
    const int e = errno;
    close(fd);
    if (e == EWOULDBLOCK)
        return false;
    LOG_WARNING() << "(apgrd) cannot lock" << path << ":" << strerror(e) << "; starting without it";
    return true;
}

void AppGuard::release()
{
    if (m_fd < 0)
        return;
    flock(m_fd, LOCK_UN);
    close(m_fd);
    m_fd = -1;
}
