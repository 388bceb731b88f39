#include "OnvifConnectionEnd.h"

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

bool OnvifConnectionEnd::closedInOrder() const
{
    if (fd < 0)
        return false;
    tcp_info info {};
    socklen_t size = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return false;
    // A reset or a failed connection leaves the TCP state CLOSE; a FIN leaves CLOSE_WAIT.
    return info.tcpi_state != TCP_CLOSE;
}

void OnvifConnectionEnd::release()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}
