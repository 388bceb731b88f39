#pragma once
// Thin platform wrappers of the stream library: clocks, sleeping, sockets
// and IPv4 texts.
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Milliseconds of the station's monotonic tick; every timeout and age uses it. */
uint64_t system_get_cur_msec_timestamp(void);

/* Nanoseconds of the monotonic high-resolution clock. */
uint64_t system_get_cur_nsec_timestamp(void);

/* Initialises a condition variable whose timed waits run on the monotonic
   clock. Conditions waited on with get_timespec_timeout_time deadlines must
   be created with it. 0 or an errno value. */
int system_cond_init(pthread_cond_t *cond);

/* Absolute deadline `msec` from now on the monotonic clock, for
   pthread_cond_timedwait on a condition from system_cond_init. 0, -1 for NULL. */
int get_timespec_timeout_time(struct timespec *ts, int msec);

/* Sleeps sec * 1000 + msec milliseconds; 0. */
int system_select_sleep(int sec, unsigned int msec);

/* Closes the socket; 0. */
int system_close_socket(int sock);

/* Writes "%03d.%03d.%03d.%03d", the first octet taken from the lowest byte;
   the output is cleared first and always terminated. 0, -1 for bad arguments. */
int system_inet_ntop(uint32_t addr, char *out, int outsize);

/* Reads "a.b.c.d" into a + b * 2^8 + c * 2^16 + d * 2^24; octets that cannot
   be read count as 0. 0, -1 for NULL arguments. */
int system_inet_pton(const char *text, uint32_t *addr);

struct sockaddr_in;
/* An IPv4 address (first octet in the lowest byte) and port into a cleared
   sockaddr_in, and back. */
void system_make_sockaddr(struct sockaddr_in *sa, uint32_t ip, uint16_t port);
void system_read_sockaddr(const struct sockaddr_in *sa, uint32_t *ip, uint16_t *port);

#ifdef __cplusplus
}
#endif
