/*
 * Wraps the commands, whole-file access and IPv4 sockets that the test peers are built from,
 * reporting failure through return values instead of exceptions. Both socket classes own one
 * descriptor and close it in their destructor, so a port stays taken exactly as long as its object
 * lives. A port of 0 means that no socket could be set up.
 */
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sulmotest {

bool run(const QString &program, const QStringList &args, QString *error)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // waitForFinished is false for a program that could not start as well as for one that ran too
    // long. The exit code means something only after a normal exit, so a crash is tested for
    // first.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("%1 %2: %3").arg(program, args.join(' '), QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    return true;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened and an empty file give the same empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &data, int mode)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        return false;
    f.close();
    // The explicit chmod makes the mode exact whatever the umask is, also for a file that existed
    // before.
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

int freeTcpPort()
{
    Listener l;
    // The listener closes on return, so the port is only likely to be free when the caller uses
    // it.
    return l.listen("127.0.0.1") ? l.port() : 0;
}

ClosedPort::ClosedPort()
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
    socklen_t len = sizeof sa;
    // sin_port is still 0 here, so the kernel picks the port and getsockname tells which one.
    if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0
        && ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&sa), &len) == 0)
        m_port = ntohs(sa.sin_port);
}

ClosedPort::~ClosedPort()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

Listener::~Listener()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool Listener::listen(const char *address, int port)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, address, &sa.sin_addr);
    socklen_t len = sizeof sa;
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || ::listen(m_fd, 8) != 0
        || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
        return false;
    m_port = ntohs(sa.sin_port);
    return true;
}

bool Listener::wasConnected()
{
    // A completed connection waits in the backlog even after its client left.
    ::fcntl(m_fd, F_SETFL, O_NONBLOCK);
    // Each successful call takes one connection out of the backlog, so a second call reports the
    // next client, not the same one again.
    const int fd = ::accept(m_fd, nullptr, nullptr);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace sulmotest
