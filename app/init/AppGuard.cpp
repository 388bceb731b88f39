#include "AppGuard.h"

#include "Logger.h"
#include "QUIHelper.h"

#include <QFile>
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
    return QUIHelper::appPath();
}

AppGuard::Result AppGuard::take()
{
    release();
    m_error.clear();
    const QString path = lockPath();
    // Read-only: any user who may start the program may open its folder so,
    // whoever ran it before. Close-on-exec: a program started from here must
    // not inherit the lock.
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int e = errno;
    if (fd >= 0) {
        // flock, not fcntl: a lock of the open descriptor, which the
        // process's other opens and closes of the folder leave alone.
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
