#pragma once
// IPv4 texts and byte order.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 for four decimal numbers of 0 to 255 separated by dots (no signs, spaces
   or leading zeros), else 0. Reads at most 16 characters. */
int utl_net_check_ipv4_valid(const char *ip);
/* a | b << 8 | c << 16 | d << 24 for "a.b.c.d" (network order in memory);
   0 for an invalid text. */
uint32_t utl_inet_pton(const char *ip);
/* Writes "a.b.c.d" from the lowest byte up; addr, or null when len cannot
   hold the text and its NUL. */
char *utl_inet_ntop(uint32_t num, char *addr, int len);
uint32_t utl_htonl(uint32_t v);
uint16_t utl_htons(uint16_t v);
uint32_t utl_ntohl(uint32_t v);
uint16_t utl_ntohs(uint16_t v);

#ifdef __cplusplus
}
#endif
