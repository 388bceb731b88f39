/*
 * Clock, sleep, socket and IPv4 helpers on top of POSIX calls. Deadlines and the conditions that
 * wait for them both use CLOCK_MONOTONIC, so setting the wall clock does not stretch or cut a
 * wait. Addresses are held in a uint32_t with the first octet in the lowest byte, and the text and
 * sockaddr helpers convert to and from that form.
 */
#include "ssystem.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "zd_tick.h"

extern "C" {

uint64_t system_get_cur_msec_timestamp(void)
{
    return zd_tick_ms();
}

uint64_t system_get_cur_nsec_timestamp(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

int system_cond_init(pthread_cond_t *cond)
{
    if (!cond)
        return EINVAL;
    pthread_condattr_t attr;
    int r = pthread_condattr_init(&attr);
    if (r)
        return r;
    // A timed wait reads its deadline on the condition's own clock, which is CLOCK_REALTIME unless
    // changed here.
    r = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    if (!r)
        r = pthread_cond_init(cond, &attr);
    pthread_condattr_destroy(&attr);
    return r;
}

int get_timespec_timeout_time(struct timespec *ts, int msec)
{
    if (!ts)
        return -1;
    if (msec < 0)
        msec = 0;
    clock_gettime(CLOCK_MONOTONIC, ts);
    ts->tv_sec += msec / 1000;
    ts->tv_nsec += (long)(msec % 1000) * 1000000L;
    // tv_nsec must stay below one second: 1500 ms added at 10.7 s gives 11 s and 1200000000 ns,
    // carried to 12.2 s.
    if (ts->tv_nsec >= 1000000000L) {
        ts->tv_sec += 1;
        ts->tv_nsec -= 1000000000L;
    }
    return 0;
}

int system_select_sleep(int sec, unsigned int msec)
{
    uint64_t total = (uint64_t)(sec > 0 ? sec : 0) * 1000u + msec;
    struct timespec req;
    req.tv_sec = (time_t)(total / 1000u);
    req.tv_nsec = (long)(total % 1000u) * 1000000L;
    struct timespec rem;
    // A signal ends nanosleep early and leaves the unslept time in rem; sleeping on with it keeps
    // the total.
    while (nanosleep(&req, &rem) != 0 && errno == EINTR)
        req = rem;
    return 0;
}

int system_close_socket(int sock)
{
    if (sock >= 0)
        close(sock);
    return 0;
}

int system_inet_ntop(uint32_t addr, char *out, int outsize)
{
    if (!out || outsize <= 0)
        return -1;
    memset(out, 0, (size_t)outsize);
    snprintf(out, (size_t)outsize, "%03d.%03d.%03d.%03d", (int)(addr & 0xff), (int)((addr >> 8) & 0xff),
             (int)((addr >> 16) & 0xff), (int)((addr >> 24) & 0xff));
    return 0;
}

int system_inet_pton(const char *text, uint32_t *addr)
{
    if (!text || !addr)
        return -1;
    int o[4] = {0, 0, 0, 0};
    // %d reads decimal even with leading zeros, so text padded by system_inet_ntop reads back to
    // the same address.
    sscanf(text, "%d.%d.%d.%d", &o[0], &o[1], &o[2], &o[3]);
    *addr = (uint32_t)(o[0] & 0xff) | (uint32_t)(o[1] & 0xff) << 8 | (uint32_t)(o[2] & 0xff) << 16 |
            (uint32_t)(o[3] & 0xff) << 24;
    return 0;
}

void system_make_sockaddr(struct sockaddr_in *sa, uint32_t ip, uint16_t port)
{
    memset(sa, 0, sizeof *sa);
    sa->sin_family = AF_INET;
    sa->sin_port = htons(port);
    // Stored byte by byte, so the first octet comes first in memory whatever the host byte order:
    // 0x0100007f gives 127.0.0.1.
    uint8_t *b = reinterpret_cast<uint8_t *>(&sa->sin_addr.s_addr);
    for (int i = 0; i < 4; ++i)
        b[i] = (uint8_t)(ip >> (8 * i));
}

void system_read_sockaddr(const struct sockaddr_in *sa, uint32_t *ip, uint16_t *port)
{
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&sa->sin_addr.s_addr);
    *ip = (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
    *port = ntohs(sa->sin_port);
}

} // extern "C"
