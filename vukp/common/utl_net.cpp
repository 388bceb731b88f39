/*
 * Converts IPv4 addresses between dotted text and a 32-bit number whose lowest byte is the first
 * part, and wraps the byte-order calls. The validity check and utl_inet_pton share parseIpv4, so
 * they accept the same texts.
 */
#include "utl_net.h"

#include <arpa/inet.h>
#include <cstdio>

namespace {

// Parses a dotted quad into its four numbers; false for anything else.
bool parseIpv4(const char *ip, uint32_t parts[4])
{
    if (!ip)
        return false;
    const char *p = ip;
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && *p++ != '.')
            return false;
        if (*p < '0' || *p > '9')
            return false;
        uint32_t v = 0;
        int digits = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            // Three digits cap v at 999, so it cannot overflow. "01" fails at its second digit,
            // while a lone "0" passes.
            if (++digits > 3 || (digits == 2 && v == 0))
                return false;
            v = v * 10 + uint32_t(*p - '0');
        }
        if (v > 255)
            return false;
        parts[i] = v;
    }
    return *p == '\0';
}

} // namespace

extern "C" {

int utl_net_check_ipv4_valid(const char *ip)
{
    uint32_t parts[4];
    return parseIpv4(ip, parts) ? 1 : 0;
}

uint32_t utl_inet_pton(const char *ip)
{
    uint32_t p[4];
    if (!parseIpv4(ip, p))
        return 0;
    return p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24;
}

char *utl_inet_ntop(uint32_t num, char *addr, int len)
{
    if (!addr || len <= 6)
        return nullptr;
    int n = std::snprintf(addr, size_t(len), "%u.%u.%u.%u", num & 0xff, (num >> 8) & 0xff, (num >> 16) & 0xff,
                          num >> 24);
    if (n < 0 || n >= len) {
        addr[0] = '\0';
        return nullptr;
    }
    return addr;
}

uint32_t utl_htonl(uint32_t v)
{
    return htonl(v);
}

uint16_t utl_htons(uint16_t v)
{
    return htons(v);
}

uint32_t utl_ntohl(uint32_t v)
{
    return ntohl(v);
}

uint16_t utl_ntohs(uint16_t v)
{
    return ntohs(v);
}

} // extern "C"
