#include "zd_ini_read.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <atomic>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError()
{
    return QString::fromLocal8Bit(strerror(errno));
}

} // namespace

QByteArray readIniBytes(const QString &path, qint64 maxBytes, bool *exists, QString *error)
{
    // Non-blocking: a FIFO put in the file's place must not hang the reader.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT)
            *error = systemError();
        return {};
    }
    *exists = true;
    QByteArray bytes;
    struct stat st;
    if (fstat(fd, &st) != 0)
        *error = systemError();
    else if (!S_ISREG(st.st_mode))
        *error = QStringLiteral("not a regular file");
    else if (st.st_size > maxBytes)
        *error = QStringLiteral("larger than %1 bytes").arg(maxBytes);
    else {
        bytes.resize(int(st.st_size) + 1);
        qint64 got = 0;
        for (;;) {
            if (got == bytes.size()) {
                if (got > maxBytes) {
                    *error = QStringLiteral("larger than %1 bytes").arg(maxBytes);
                    break;
                }
                bytes.resize(int(qMin(maxBytes + 1, got * 2 + 4096)));
            }
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                *error = systemError();
            if (n <= 0)
                break;
            got += n;
        }
        bytes.resize(int(got));
    }
    ::close(fd);
    if (!error->isEmpty())
        bytes.clear();
    return bytes;
}

namespace {

// Memory first: a copy there costs no disk and works on a full disk.
QString copyFolder()
{
    static const QString folder = ::access("/dev/shm", W_OK | X_OK) == 0 ? QStringLiteral("/dev/shm") : QDir::tempPath();
    return folder;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// `bytes` in a new file of this user alone, under a name this process has not
// used before; empty when none could be made (`error` then says why).
QString privateCopy(const QByteArray &bytes, QString *error)
{
    static std::atomic<unsigned> count{0};
    for (int tries = 0; tries < 100; ++tries) {
        const QString name =
            QStringLiteral("%1/zendrel-ini-%2-%3.ini").arg(copyFolder()).arg(::getpid()).arg(++count);
        // O_EXCL: a file someone else put under that name is never read or written.
        const int fd = ::open(QFile::encodeName(name).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            *error = QStringLiteral("no copy for reading in %1: %2").arg(copyFolder(), systemError());
            return {};
        }
        const bool written = writeAll(fd, bytes);
        if (!written)
            *error = QStringLiteral("no copy for reading in %1: %2").arg(copyFolder(), systemError());
        ::close(fd);
        if (written)
            return name;
        ::unlink(QFile::encodeName(name).constData());
        return {};
    }
    *error = QStringLiteral("no copy for reading in %1: no free name").arg(copyFolder());
    return {};
}

} // namespace

IniRead::IniRead(const QString &path, qint64 maxBytes)
{
    const QByteArray bytes = readIniBytes(path, maxBytes, &m_exists, &m_error);
    QString error;
    if (m_error.isEmpty())
        m_copy = privateCopy(bytes, &error);
    if (m_error.isEmpty())
        m_error = error;
    // Without a copy, a path under which no file can exist reads as an empty file.
    m_ini = std::make_unique<QSettings>(m_copy.isEmpty() ? QStringLiteral("/dev/null/unread.ini") : m_copy,
                                        QSettings::IniFormat);
    m_ini->setIniCodec("utf-8");
}

IniRead::~IniRead()
{
    m_ini.reset();
    if (!m_copy.isEmpty())
        ::unlink(QFile::encodeName(m_copy).constData());
}
