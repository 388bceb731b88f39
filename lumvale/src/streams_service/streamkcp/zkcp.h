#pragma once
// ARQ engine of the stream transport: the published KCP protocol (same 24-byte
// segment header, same retransmission and window rules) with a scatter send
// for unbounded service frames, a zero-copy receive and send-age queries.
// Not thread-safe: the owner serialises every call.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZKCP_RTO_NDL 30
#define ZKCP_RTO_MIN 100
#define ZKCP_RTO_DEF 200
#define ZKCP_RTO_MAX 60000
#define ZKCP_CMD_PUSH 81
#define ZKCP_CMD_ACK 82
#define ZKCP_CMD_WASK 83
#define ZKCP_CMD_WINS 84
#define ZKCP_ASK_SEND 1
#define ZKCP_ASK_TELL 2
#define ZKCP_WND_SND 128
#define ZKCP_WND_RCV 128
#define ZKCP_MTU_DEF 1400
#define ZKCP_ACK_FAST 3
#define ZKCP_INTERVAL 100
#define ZKCP_OVERHEAD 24
#define ZKCP_DEADLINK 20
#define ZKCP_THRESH_INIT 2
#define ZKCP_THRESH_MIN 2
#define ZKCP_PROBE_INIT 7000
#define ZKCP_PROBE_LIMIT 120000
#define ZKCP_FASTACK_LIMIT 5

#define ZKCP_LOG_OUTPUT 1
#define ZKCP_LOG_INPUT 2
#define ZKCP_LOG_RECV 8
#define ZKCP_LOG_IN_DATA 16
#define ZKCP_LOG_IN_ACK 32
#define ZKCP_LOG_IN_PROBE 64
#define ZKCP_LOG_IN_WINS 128

struct ZKCPQUEUE {
    struct ZKCPQUEUE *next, *prev;
};

typedef struct ZKCPSEG {
    struct ZKCPQUEUE node;
    uint32_t conv;
    uint32_t cmd;
    uint32_t frg;
    uint32_t wnd;
    uint32_t ts;
    uint32_t sn;
    uint32_t una;
    uint32_t len;
    uint32_t resendts;
    uint64_t realsendts; /* tick at which the data was handed to the engine */
    uint32_t rto;
    uint32_t fastack;
    uint32_t xmit;
    char data[1];
} ZKCPSEG;

struct ZKCPCB;
typedef int (*zkcp_output_fn)(const char *buf, int len, struct ZKCPCB *kcp, void *user);
typedef void (*zkcp_writelog_fn)(const char *log, struct ZKCPCB *kcp, void *user);

typedef struct ZKCPCB {
    uint32_t conv, mtu, mss, state;
    uint32_t snd_una, snd_nxt, rcv_nxt;
    uint32_t ts_recent, ts_lastack, ssthresh;
    int32_t rx_rttval, rx_srtt, rx_rto, rx_minrto;
    uint32_t snd_wnd, rcv_wnd, rmt_wnd, cwnd, probe;
    uint32_t current, interval, ts_flush, xmit;
    uint32_t nrcv_buf, nsnd_buf;
    uint32_t nrcv_que, nsnd_que;
    uint32_t nodelay, updated;
    uint32_t ts_probe, probe_wait;
    uint32_t dead_link, incr;
    struct ZKCPQUEUE snd_queue;
    struct ZKCPQUEUE rcv_queue;
    struct ZKCPQUEUE snd_buf;
    struct ZKCPQUEUE rcv_buf;
    uint32_t *acklist;
    uint32_t ackcount;
    uint32_t ackblock;
    void *user;
    char *buffer;
    int fastresend;
    int fastlimit;
    int nocwnd, stream;
    int logmask;
    zkcp_output_fn output;
    zkcp_writelog_fn writelog;
} ZKCPCB;

typedef ZKCPCB zkcpcb;

/* Receives the data of one segment during a zero-copy receive. */
typedef int (*zkcp_deal_fn)(void *user, const char *data, int len);

/* NULL when memory runs out. */
zkcpcb *zkcp_create(uint32_t conv, void *user);
void zkcp_release(zkcpcb *kcp);
void zkcp_setoutput(zkcpcb *kcp, zkcp_output_fn output);
/* Process-wide allocation hooks; NULL hooks mean the C heap. */
void zkcp_allocator(void *(*new_malloc)(size_t), void (*new_free)(void *));

/* 0; -1 no data, short or foreign conversation; -2 bad length; -3 bad command;
   -4 a data segment longer than mss. The rest of the datagram is dropped. */
int zkcp_input(zkcpcb *kcp, const char *data, long size);
void zkcp_update(zkcpcb *kcp, uint32_t current);
uint32_t zkcp_check(const zkcpcb *kcp, uint32_t current);
void zkcp_flush(zkcpcb *kcp);

/* Message send: 0, -1 negative length, -2 too many fragments or no memory. */
int zkcp_send(zkcpcb *kcp, const char *buffer, int len);
/* Message receive into the caller's buffer: its length, -1 nothing, -2 the
   first message is incomplete, -3 buffer too small. A negative len peeks. */
int zkcp_recv(zkcpcb *kcp, char *buffer, int len);
int zkcp_peeksize(const zkcpcb *kcp);

/* Scatter send of one frame: the buffers (NULL or non-positive lengths skipped)
   carry alldatalen bytes in total; fragment numbers restart every maxframelen
   bytes. 0; -1 bad arguments (negative total, sum of buffers not equal to it,
   block size that does not fit the fragment byte); -2 no memory (nothing queued). */
int zkcp_send_ext(zkcpcb *kcp, const char *const *buffers, const int *lens, int counts,
                  int alldatalen, uint64_t sendts, int maxframelen);

/* Hands each segment of the first complete message to the callback, then frees
   it. Bytes delivered; -1 nothing received; -2 the first message is incomplete. */
int zkcp_get_onefragmetdata_deal(zkcpcb *kcp, void *user, zkcp_deal_fn callback);

/* Hands every segment already received in order to the callback, whether or not
   its message is complete. Bytes delivered; -1 nothing received. */
int zkcp_get_queueddata_deal(zkcpcb *kcp, void *user, zkcp_deal_fn callback);

/* 1 when a sent, unacknowledged segment was handed over before `threshold`. */
int zkcp_is_traffic_jam(const zkcpcb *kcp, uint64_t threshold);
/* Bytes waiting to be sent or acknowledged, counted as full segments. */
uint32_t zkcp_waitsndlen(const zkcpcb *kcp);

int zkcp_setmtu(zkcpcb *kcp, int mtu);
int zkcp_interval(zkcpcb *kcp, int interval);
int zkcp_nodelay(zkcpcb *kcp, int nodelay, int interval, int resend, int nc);
int zkcp_wndsize(zkcpcb *kcp, int sndwnd, int rcvwnd);
int zkcp_waitsnd(const zkcpcb *kcp);
uint32_t zkcp_getconv(const void *ptr);

int zkcp_canlog(const zkcpcb *kcp, int mask);
void zkcp_log(zkcpcb *kcp, int mask, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

#ifdef __cplusplus
}
#endif
