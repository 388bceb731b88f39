#include "NetworkMonitor.h"
#include "NetAdapterList.h"

#include "Logger.h"

#include <errno.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <stdint.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

LOGGING_CATEGORY("kevrin")

namespace {
// A cable or an address change arrives as a burst of messages; one callback
// per burst, after this much quiet (and at most this long after the first).
constexpr int kQuietMs = 150;
constexpr int kMaxBurstMs = 1000;
}

NetworkMonitor::NetworkMonitor(Callback cb)
{
    if (!cb)
        return;
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) {
        LOG_ERROR("(nwmnt) netlink socket err %d", errno);
        return;
    }
    sockaddr_nl sa{};
    sa.nl_family = AF_NETLINK;
    sa.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
    int efd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || efd < 0) {
        LOG_ERROR("(nwmnt) netlink bind err %d", errno);
        close(fd);
        if (efd >= 0)
            close(efd);
        return;
    }
    netlinkFd = fd;
    stopFd = efd;
    callback = cb;
}

NetworkMonitor::~NetworkMonitor()
{
    if (thread.joinable()) {
        uint64_t one = 1;
        // Only fails on counter overflow, which one write cannot reach.
        (void)!write(stopFd, &one, sizeof one);
        thread.join();
    }
    if (netlinkFd >= 0)
        close(netlinkFd);
    if (stopFd >= 0)
        close(stopFd);
}

void NetworkMonitor::start()
{
    if (!callback || thread.joinable())
        return;
    // The owner's first pass ends before any change is reported; changes
    // meanwhile wait in the socket.
    callback(true);
    thread = std::thread(&NetworkMonitor::run, this);
}

void NetworkMonitor::onConnectivityChanged(const QString&, int)
{
    if (callback)
        callback(false);
}

int NetworkMonitor::getNetworkConnections(QVector<NetAdapter>& out)
{
    out.clear();
    if (netlinkFd < 0)
        return -1;
    return NetAdapterList::read(out);
}

// Reads every waiting message; true when there was at least one (a lost
// message, reported as an overrun, counts as a change too).
bool NetworkMonitor::drainEvents()
{
    bool any = false;
    alignas(nlmsghdr) char buf[8192];
    for (int i = 0; i < 256; ++i) {
        ssize_t n = recv(netlinkFd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == ENOBUFS) {
                any = true;
                continue;
            }
            break;
        }
        any = true;
    }
    return any;
}

void NetworkMonitor::run()
{
    pollfd fds[2] = {{stopFd, POLLIN, 0}, {netlinkFd, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            LOG_ERROR("(nwmnt) poll err %d", errno);
            return;
        }
        if (fds[0].revents)
            return;
        if (!drainEvents())
            continue;
        int waited = 0;
        int events = 1;
        while (waited < kMaxBurstMs) {
            int r = poll(fds, 2, kQuietMs);
            if (r < 0 && errno != EINTR)
                return;
            if (fds[0].revents)
                return;
            if (r == 0)
                break;
            waited += kQuietMs;
            if (drainEvents())
                ++events;
        }
        LOG_INFO("(nwmnt) connectivity changed (%d bursts of messages)", events);
        onConnectivityChanged(QString(), 1);
    }
}
