// Whether the sniffer search can capture packets on this machine.
#include "KNetSdkImpl.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Logger.h"

LOGGING_CATEGORY("kevrin")

// Protocol 0: the socket receives nothing until bound, yet opening it needs
// the same right as capturing.
bool KNetSdkImpl::rawCaptureAvailable(QString *why)
{
    const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (why)
            *why = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    close(fd);
    return true;
}

bool KNetSdkImpl::checkNpcap()
{
    QString why;
    if (libraries().rawCapture(&why))
        return true;
    snifferOk.store(false);
    LOG_WARNING("(kntsdkipl) sniffer not running!");
    LOG_INFO("(kntsdkipl) packet capture refused: %s", qUtf8Printable(why));
    return false;
}
