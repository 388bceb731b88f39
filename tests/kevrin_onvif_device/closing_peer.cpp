/*
 * Answers one HTTP request on a loopback port and then closes the connection in the chosen way.
 * The serving thread reads the request, queues hold() to the client's thread and waits for `go`;
 * hold() sets it and blocks until `finished`. One mutex guards the four flags, and one condition
 * variable carries the wake-ups in both directions. The client's thread must run its event loop,
 * or the queued hold does not start and the connection closes unanswered once the bound has
 * passed.
 */
#include "closing_peer.h"

#include <QMetaObject>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>

namespace {

constexpr auto kBound = std::chrono::seconds(20);   // on a hang, not a pace
constexpr auto kHeld = std::chrono::milliseconds(500);

// Reads the request's head and its Content-Length body; false when it does not come.
bool readRequest(int fd)
{
    QByteArray in;
    char piece[4096];
    int headEnd = -1;
    qint64 need = -1;
    // `need` stays at -1 until the end of the head is found, so the loop cannot stop early on a
    // partial head.
    while (need < 0 || in.size() < need) {
        const ssize_t n = ::recv(fd, piece, sizeof piece, 0);
        if (n <= 0)
            return false;
        in.append(piece, int(n));
        // Searches the whole buffer after each piece, so a blank line split over two reads is
        // still found.
        if (headEnd < 0 && (headEnd = in.indexOf("\r\n\r\n")) >= 0) {
            qint64 length = 0;
            for (const QByteArray& line : in.left(headEnd).split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            // A head of 100 bytes with Content-Length 20 needs 124 bytes in all; without that
            // header the length is 0 and the head suffices.
            need = headEnd + 4 + length;
        }
    }
    return true;
}

} // namespace

ClosingPeer::ClosingPeer(const QByteArray& answer, End how, int delayMs)
    : reply(answer)
    , end(how)
    , resetDelayMs(delayMs)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    // Both are set before the thread starts, because it reads the listening socket without a lock.
    listenFd = fd;
    port = ntohs(addr.sin_port);
    thread = std::thread(&ClosingPeer::serve, this);
}

ClosingPeer::~ClosingPeer()
{
    if (listenFd >= 0)
        ::shutdown(listenFd, SHUT_RDWR);   // ends a waiting accept
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Releases a serving thread that still waits for a hold. The socket is closed only after
        // the join, as the thread may be using it until then.
        go = true;
    }
    changed.notify_all();
    if (thread.joinable())
        thread.join();
    if (listenFd >= 0)
        ::close(listenFd);
}

QString ClosingPeer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
}

bool ClosingPeer::endedWhileHeld() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return heldThrough;
}

void ClosingPeer::serve()
{
    serveOne();
    std::lock_guard<std::mutex> lock(mutex);
    // Reached on each way out of serveOne(), so a peer that gave up does not keep hold() waiting
    // for the full bound.
    finished = true;
    changed.notify_all();
}

void ClosingPeer::serveOne()
{
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    const timeval wait {std::chrono::duration_cast<std::chrono::seconds>(kBound).count(), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    if (!readRequest(fd)) {
        ::close(fd);
        return;
    }
    QMetaObject::invokeMethod(&client, [this] { hold(); }, Qt::QueuedConnection);
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!changed.wait_for(lock, kBound, [this] { return go; })) {
            ::close(fd);
            return;
        }
    }
    answer(fd);
    std::lock_guard<std::mutex> lock(mutex);
    sent = true;
}

void ClosingPeer::answer(int fd)
{
    ::send(fd, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
    // Shutting down the sending side sends the FIN but keeps the descriptor, which the later reset
    // needs.
    if (end != End::ResetOnly) {
        ::shutdown(fd, SHUT_WR);
        if (end == End::FinOnly) {
            ::close(fd);
            return;
        }
        if (resetDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(resetDelayMs));
    }
    // Closing with a zero linger resets the connection.
    const linger now {1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(fd);
}

void ClosingPeer::hold()
{
    std::unique_lock<std::mutex> lock(mutex);
    go = true;
    changed.notify_all();
    changed.wait_for(lock, kBound, [this] { return finished; });
    // Read under the lock: false when the peer gave up or the wait ran out.
    const bool whole = sent;
    lock.unlock();
    // The client's thread stays busy a while after the last segment, as a loaded station's does.
    std::this_thread::sleep_for(kHeld);
    lock.lock();
    heldThrough = whole;
}
