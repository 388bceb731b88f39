/*
 * Reads an interface's index, IPv4 address, mask, broadcast flag and MAC from the system, and
 * converts addresses to text and MAC text back to bytes. IPv4 values stay in network order
 * throughout.
 */
#include "testcam_search_nic.h"

#include <arpa/inet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <stdio.h>
#include <string.h>

namespace testcam {

bool lookupNic(const std::string &name, NicInfo &info, std::string &err)
{
    info = NicInfo();
    info.name = name;
    info.ifindex = int(if_nametoindex(name.c_str()));
    if (name.empty() || name.size() >= IFNAMSIZ || info.ifindex == 0) {
        err = "no network interface \"" + name + "\"";
        return false;
    }
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) {
        err = std::string("cannot list network interfaces: ") + strerror(errno);
        return false;
    }
    // The list has an entry per address, so one interface can turn up several times: the first
    // IPv4 entry gives address and mask, the packet entry the MAC. An interface without IPv4 still
    // succeeds, with addr left 0.
    for (ifaddrs *a = list; a; a = a->ifa_next) {
        if (!a->ifa_name || name != a->ifa_name || !a->ifa_addr)
            continue;
        if (a->ifa_addr->sa_family == AF_INET && info.addr == 0) {
            info.addr = reinterpret_cast<sockaddr_in *>(a->ifa_addr)->sin_addr.s_addr;
            if (a->ifa_netmask)
                info.mask = reinterpret_cast<sockaddr_in *>(a->ifa_netmask)->sin_addr.s_addr;
            info.broadcast = (a->ifa_flags & IFF_BROADCAST) != 0;
        } else if (a->ifa_addr->sa_family == AF_PACKET) {
            auto *ll = reinterpret_cast<sockaddr_ll *>(a->ifa_addr);
            // A hardware address of another length leaves mac all zero.
            if (ll->sll_halen == 6)
                memcpy(info.mac, ll->sll_addr, 6);
            info.broadcast = info.broadcast || (a->ifa_flags & IFF_BROADCAST) != 0;
        }
    }
    freeifaddrs(list);
    return true;
}

std::string ipText(uint32_t addr)
{
    char buf[INET_ADDRSTRLEN] = {0};
    in_addr a{};
    a.s_addr = addr;
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

std::string macText(const uint8_t mac[6])
{
    // Six pairs and five colons make 17 characters, plus the ending zero.
    char buf[18];
    snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return buf;
}

bool parseMac(const std::string &text, uint8_t mac[6])
{
    if (text.size() != 17)
        return false;
    // Byte i starts at i * 3, its colon just before; the length check keeps the highest index, 5 *
    // 3 + 1 = 16, inside the text. In 02:00:5E:10:00:01, i = 2 reads 5 and E: 5 * 16 + 14 = 94. A
    // failure part way leaves the earlier bytes of mac written.
    for (size_t i = 0; i < 6; ++i) {
        if (i > 0 && text[i * 3 - 1] != ':')
            return false;
        unsigned v = 0;
        for (size_t k = 0; k < 2; ++k) {
            char c = text[i * 3 + k];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0)
                return false;
            v = v * 16 + unsigned(d);
        }
        mac[i] = uint8_t(v);
    }
    return true;
}

} // namespace testcam
