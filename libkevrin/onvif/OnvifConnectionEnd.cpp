#include "OnvifConnectionEnd.h"

#include <cerrno>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

OnvifConnectionEnd::~OnvifConnectionEnd()
{
    release();
}

void OnvifConnectionEnd::watch(qintptr descriptor)
{
    release();
    if (descriptor >= 0)
        fd = ::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0);
}

bool OnvifConnectionEnd::closedInOrder()
{
    if (fd < 0)
        return false;
    tcp_info info {};
    socklen_t size = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return false;
    // A FIN leaves CLOSE_WAIT; a reset or a failed connection leaves CLOSE.
    if (info.tcpi_state != TCP_CLOSE)
        return true;
    // A reset that came after the FIN left CLOSE as well, but Linux keeps
    // EPIPE as the pending error for it (ECONNRESET for a reset before any
    // FIN), and a read at the FIN's end returns end-of-file without taking
    // that error; so the order is known however late the close is handled.
    int error = 0;
    socklen_t errorSize = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &errorSize) == 0 && error == EPIPE;
}

void OnvifConnectionEnd::release()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}
