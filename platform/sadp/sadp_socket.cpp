/*
 * Wraps the IPv4 UDP calls that the search needs: opening a bound socket, receiving a datagram
 * with its arrival interface, and sending one through a chosen interface. The interface travels in
 * an IP_PKTINFO control message in both directions, and reception yields it only on sockets opened
 * with that option. Addresses are passed in network order and ports in host order. The transaction
 * id generator and the lookup of the configured port sit beside these calls.
 */
#include "sadp_socket.h"
#include "sadp_wire.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sadpwire {

int openUdp(uint32_t addr, uint16_t port, bool broadcast, bool pktinfo, bool reuse)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    // SO_REUSEADDR has to be set before bind to have an effect there. A failing option closes the
    // socket, so the caller never gets a half-configured one.
    if ((broadcast && setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0)
        || (pktinfo && setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one) != 0)
        || (reuse && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)) {
        close(fd);
        return -1;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = addr;
    sa.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

long recvDatagram(int fd, uint8_t* buf, size_t cap, sockaddr_in* from, int* ifindex, bool* truncated)
{
    iovec iov{buf, cap};
    // Aligned for cmsghdr because the control data is read through that type.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr mh{};
    sockaddr_in src{};
    mh.msg_name = &src;
    mh.msg_namelen = sizeof src;
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    mh.msg_control = control;
    mh.msg_controllen = sizeof control;
    // A length of 0 is a valid empty datagram, so only negative values mean that nothing was read.
    ssize_t n = recvmsg(fd, &mh, MSG_DONTWAIT);
    if (n < 0)
        return -1;
    *truncated = (mh.msg_flags & MSG_TRUNC) != 0;
    if (from)
        *from = src;
    if (ifindex) {
        *ifindex = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo pi;
                memcpy(&pi, CMSG_DATA(c), sizeof pi);
                *ifindex = pi.ipi_ifindex;
            }
        }
    }
    return long(n);
}

bool sendDatagram(int fd, const std::string& data, uint32_t addr, uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = addr;
    sa.sin_port = htons(port);
    ssize_t n = sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    return n == ssize_t(data.size());
}

bool sendDatagramVia(int fd, const std::string& data, uint32_t addr, uint16_t port, int ifindex, uint32_t src)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = addr;
    sa.sin_port = htons(port);
    iovec iov{const_cast<char*>(data.data()), data.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr mh{};
    mh.msg_name = &sa;
    mh.msg_namelen = sizeof sa;
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    // Without an interface or source the message carries no control data and the routing table
    // decides. Giving only one leaves the other at 0, which the kernel treats as unset.
    if (ifindex > 0 || src != 0) {
        mh.msg_control = control;
        mh.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&mh);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo pi{};
        pi.ipi_ifindex = ifindex;
        pi.ipi_spec_dst.s_addr = src;
        memcpy(CMSG_DATA(c), &pi, sizeof pi);
    }
    return sendmsg(fd, &mh, 0) == ssize_t(data.size());
}

std::string addrText(uint32_t addr)
{
    char buf[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = addr;
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

uint32_t randomTxid()
{
    static std::mutex mu;
    static std::mt19937 gen{std::random_device{}()};
    // The generator's state changes with each draw, so concurrent callers have to take turns.
    std::lock_guard<std::mutex> lock(mu);
    uint32_t v;
    do {
        v = gen();
    } while (v == 0);
    return v;
}

uint16_t requestPortSetting(bool* fromEnv)
{
    *fromEnv = false;
    const char* env = getenv("ZENDREL_SADP_PORT");
    if (!env || !*env)
        return kDefaultRequestPort;
    char* end = nullptr;
    // The whole text must be a number: 40000 is accepted, while 40000x stops at the x and gives 0,
    // which vukc_sadp_init replaces by the default.
    long v = strtol(env, &end, 10);
    // The announcement port is the next one, so it must fit too.
    if (*end != '\0' || v < 1 || v > 65534)
        return 0;
    *fromEnv = true;
    return uint16_t(v);
}

} // namespace sadpwire
