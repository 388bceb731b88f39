// KCP ARQ engine. Wire format and timing rules follow the published protocol so
// that any standard KCP peer understands every segment.
#include "zkcp.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Null selects malloc. This and g_free must change together and before the first allocation,
// because a block has to go back to the allocator it came from.
void *(*g_malloc)(size_t) = nullptr;
void (*g_free)(void *) = nullptr;

void *zmalloc(size_t size)
{
    return g_malloc ? g_malloc(size) : malloc(size);
}

void zfree(void *p)
{
    if (g_free)
        g_free(p);
    else
        free(p);
}

// Sequence numbers and timestamps wrap; compare them by signed distance.
inline int32_t tdiff(uint32_t later, uint32_t earlier)
{
    // For example, 5 is 10 later than 0xFFFFFFFB. The sign is right as long as the two values lie
    // less than 2^31 apart.
    return (int32_t)(later - earlier);
}

inline uint32_t umin(uint32_t a, uint32_t b) { return a <= b ? a : b; }
inline uint32_t umax(uint32_t a, uint32_t b) { return a >= b ? a : b; }
// The upper limit is applied last, so it wins if lo is larger than hi.
inline uint32_t ubound(uint32_t lo, uint32_t mid, uint32_t hi) { return umin(umax(lo, mid), hi); }

// Intrusive circular list with a sentinel head.
inline void q_init(ZKCPQUEUE *q) { q->next = q->prev = q; }
inline bool q_empty(const ZKCPQUEUE *q) { return q->next == q; }
// Links n between two neighbours; with an empty list both are the sentinel itself.
inline void q_add_between(ZKCPQUEUE *n, ZKCPQUEUE *prev, ZKCPQUEUE *next)
{
    n->prev = prev;
    n->next = next;
    next->prev = n;
    prev->next = n;
}
inline void q_add_tail(ZKCPQUEUE *n, ZKCPQUEUE *head) { q_add_between(n, head->prev, head); }
inline void q_add_after(ZKCPQUEUE *n, ZKCPQUEUE *pos) { q_add_between(n, pos, pos->next); }
inline void q_del(ZKCPQUEUE *n)
{
    n->next->prev = n->prev;
    n->prev->next = n->next;
    // Linked to itself, the node is a valid list of one again, and a second q_del on it would do
    // no harm.
    n->next = n->prev = n;
}
// Moves every node of `from` to the end of `to`; `from` becomes empty.
inline void q_splice_tail(ZKCPQUEUE *from, ZKCPQUEUE *to)
{
    // Without this test the sentinel of the empty list would itself be linked into `to`.
    if (q_empty(from))
        return;
    ZKCPQUEUE *first = from->next, *last = from->prev, *at = to->prev;
    at->next = first;
    first->prev = at;
    last->next = to;
    to->prev = last;
    q_init(from);
}
// Relies on the queue node being the first member of ZKCPSEG.
inline ZKCPSEG *q_seg(ZKCPQUEUE *n) { return reinterpret_cast<ZKCPSEG *>(n); }

// Header and payload share one allocation, so a segment cannot grow later. Only the header is
// zeroed; the caller fills the payload and sets len. Returns null when memory runs out.
ZKCPSEG *seg_new(uint32_t size)
{
    ZKCPSEG *seg = (ZKCPSEG *)zmalloc(sizeof(ZKCPSEG) + size);
    if (seg) {
        memset(seg, 0, sizeof(ZKCPSEG));
        q_init(&seg->node);
    }
    return seg;
}

void seg_delete(ZKCPSEG *seg) { zfree(seg); }

// Frees the segments but leaves the queue's counter in the control block as it was.
void free_queue(ZKCPQUEUE *q)
{
    while (!q_empty(q)) {
        ZKCPSEG *seg = q_seg(q->next);
        q_del(&seg->node);
        seg_delete(seg);
    }
}

char *encode8(char *p, uint8_t v)
{
    *p = (char)v;
    return p + 1;
}
// Low byte first whatever the host's byte order: 0x1234 is written as 34 12.
char *encode16(char *p, uint16_t v)
{
    p[0] = (char)(v & 0xff);
    p[1] = (char)(v >> 8);
    return p + 2;
}
char *encode32(char *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (char)((v >> (8 * i)) & 0xff);
    return p + 4;
}
const char *decode8(const char *p, uint8_t *v)
{
    *v = (uint8_t)*p;
    return p + 1;
}
const char *decode16(const char *p, uint16_t *v)
{
    // Read as unsigned, since a plain char of 0x80 or more could be sign-extended and spoil the
    // upper bits.
    const unsigned char *u = (const unsigned char *)p;
    *v = (uint16_t)(u[0] | (u[1] << 8));
    return p + 2;
}
const char *decode32(const char *p, uint32_t *v)
{
    const unsigned char *u = (const unsigned char *)p;
    *v = (uint32_t)u[0] | ((uint32_t)u[1] << 8) | ((uint32_t)u[2] << 16) | ((uint32_t)u[3] << 24);
    return p + 4;
}

// Writes the 24 header bytes (4+1+1+2 and four times 4) in the order in which zkcp_input reads
// them. The payload is left to the caller. frg is cut to one byte here, hence the limit in
// zkcp_send_ext.
char *encode_seg(char *p, const ZKCPSEG *seg)
{
    p = encode32(p, seg->conv);
    p = encode8(p, (uint8_t)seg->cmd);
    p = encode8(p, (uint8_t)seg->frg);
    p = encode16(p, (uint16_t)seg->wnd);
    p = encode32(p, seg->ts);
    p = encode32(p, seg->sn);
    p = encode32(p, seg->una);
    p = encode32(p, seg->len);
    return p;
}

int output(zkcpcb *kcp, const char *data, int size)
{
    // zkcp_flush ends with an unconditional call, so an empty buffer has to be a no-op.
    if (size == 0 || !kcp->output)
        return 0;
    if (zkcp_canlog(kcp, ZKCP_LOG_OUTPUT))
        zkcp_log(kcp, ZKCP_LOG_OUTPUT, "[RO] %ld bytes", (long)size);
    return kcp->output(data, size, kcp, kcp->user);
}

// The window advertised to the peer: free places in the delivery queue, not counting the reorder
// buffer. The test keeps the subtraction from wrapping when rcv_wnd was lowered below the fill
// level: 20 queued with a window of 16 gives 0.
uint32_t wnd_unused(const zkcpcb *kcp)
{
    return kcp->nrcv_que < kcp->rcv_wnd ? kcp->rcv_wnd - kcp->nrcv_que : 0;
}

// In-order segments move from the reorder buffer to the delivery queue.
void move_ready_segments(zkcpcb *kcp)
{
    while (!q_empty(&kcp->rcv_buf)) {
        ZKCPSEG *seg = q_seg(kcp->rcv_buf.next);
        // With rcv_nxt 5 and segments 5, 6 and 8 in the buffer, 5 and 6 move, rcv_nxt becomes 7
        // and 8 waits for the gap to close. A full delivery queue stops the move as well.
        if (seg->sn != kcp->rcv_nxt || kcp->nrcv_que >= kcp->rcv_wnd)
            break;
        q_del(&seg->node);
        kcp->nrcv_buf--;
        q_add_tail(&seg->node, &kcp->rcv_queue);
        kcp->nrcv_que++;
        kcp->rcv_nxt++;
    }
}

void update_ack(zkcpcb *kcp, int32_t rtt)
{
    // The echoed timestamp comes from the peer: a forged one must not push
    // the estimate into overflow. No real round trip exceeds the RTO ceiling.
    if (rtt > (int32_t)ZKCP_RTO_MAX)
        rtt = (int32_t)ZKCP_RTO_MAX;
    // 0 stands for no sample yet. A first round trip of 100 gives srtt 100, rttval 50 and, with an
    // interval of 20, an RTO of 100 + 200 = 300 before the limits are applied.
    if (kcp->rx_srtt == 0) {
        kcp->rx_srtt = rtt;
        kcp->rx_rttval = rtt / 2;
    } else {
        int32_t delta = rtt - kcp->rx_srtt;
        if (delta < 0)
            delta = -delta;
        // Continuing with a sample of 60: delta is 40, rttval (150 + 40) / 4 = 47, srtt (700 + 60)
        // / 8 = 95, and the RTO before its limits 95 + 188 = 283.
        kcp->rx_rttval = (3 * kcp->rx_rttval + delta) / 4;
        kcp->rx_srtt = (7 * kcp->rx_srtt + rtt) / 8;
        // Kept at 1 or more, because 0 would make the next sample count as the first.
        if (kcp->rx_srtt < 1)
            kcp->rx_srtt = 1;
    }
    int32_t rto = kcp->rx_srtt + (int32_t)umax(kcp->interval, 4u * (uint32_t)kcp->rx_rttval);
    kcp->rx_rto = (int32_t)ubound((uint32_t)kcp->rx_minrto, (uint32_t)rto, ZKCP_RTO_MAX);
}

// Sets snd_una to the oldest unacknowledged segment, or to snd_nxt when nothing is in flight. This
// relies on snd_buf being in sequence order and has to run after segments were removed from it.
void shrink_buf(zkcpcb *kcp)
{
    kcp->snd_una = q_empty(&kcp->snd_buf) ? kcp->snd_nxt : q_seg(kcp->snd_buf.next)->sn;
}

// Removes the one segment that was acknowledged. Numbers outside snd_una up to but excluding
// snd_nxt are ignored, as they were acknowledged before or not sent yet. snd_una does not move
// here; the caller runs shrink_buf.
void parse_ack(zkcpcb *kcp, uint32_t sn)
{
    if (tdiff(sn, kcp->snd_una) < 0 || tdiff(sn, kcp->snd_nxt) >= 0)
        return;
    for (ZKCPQUEUE *p = kcp->snd_buf.next; p != &kcp->snd_buf; p = p->next) {
        ZKCPSEG *seg = q_seg(p);
        if (sn == seg->sn) {
            q_del(p);
            seg_delete(seg);
            kcp->nsnd_buf--;
            break;
        }
        // The buffer is in sequence order, so once a later segment is reached, sn is no longer in
        // it.
        if (tdiff(sn, seg->sn) < 0)
            break;
    }
}

// una is the next number the peer expects, so everything before it has arrived: una 8 frees 5, 6
// and 7 and keeps 8.
void parse_una(zkcpcb *kcp, uint32_t una)
{
    while (!q_empty(&kcp->snd_buf)) {
        ZKCPSEG *seg = q_seg(kcp->snd_buf.next);
        if (tdiff(una, seg->sn) <= 0)
            break;
        q_del(&seg->node);
        seg_delete(seg);
        kcp->nsnd_buf--;
    }
}

// Counts, for each segment before sn that is still in flight, that a later one got through. With
// sn 9, waiting segments 6 and 7 gain one each; zkcp_flush resends a segment early once its count
// reaches fastresend.
void parse_fastack(zkcpcb *kcp, uint32_t sn)
{
    if (tdiff(sn, kcp->snd_una) < 0 || tdiff(sn, kcp->snd_nxt) >= 0)
        return;
    for (ZKCPQUEUE *p = kcp->snd_buf.next; p != &kcp->snd_buf; p = p->next) {
        ZKCPSEG *seg = q_seg(p);
        if (tdiff(sn, seg->sn) < 0)
            break;
        if (sn != seg->sn)
            seg->fastack++;
    }
}

// Returns false when the list cannot grow: the segment then goes unacknowledged
// and the peer sends it again.
bool ack_push(zkcpcb *kcp, uint32_t sn, uint32_t ts)
{
    uint32_t newsize = kcp->ackcount + 1;
    if (newsize > kcp->ackblock) {
        // The capacity is a power of two from 8 up, so a ninth entry takes it from 8 to 16. Each
        // entry is two words, the sequence number and the timestamp to echo, hence the factor of
        // 2.
        uint32_t newblock = 8;
        while (newblock < newsize)
            newblock <<= 1;
        uint32_t *acklist = (uint32_t *)zmalloc(sizeof(uint32_t) * newblock * 2);
        if (!acklist)
            return false;
        if (kcp->acklist) {
            memcpy(acklist, kcp->acklist, sizeof(uint32_t) * kcp->ackcount * 2);
            zfree(kcp->acklist);
        }
        kcp->acklist = acklist;
        kcp->ackblock = newblock;
    }
    kcp->acklist[kcp->ackcount * 2] = sn;
    kcp->acklist[kcp->ackcount * 2 + 1] = ts;
    kcp->ackcount++;
    return true;
}

// Takes ownership of newseg: it ends up in the reorder buffer or is freed, so the caller must not
// touch it afterwards. Accepted numbers run from rcv_nxt up to but excluding rcv_nxt + rcv_wnd.
void parse_data(zkcpcb *kcp, ZKCPSEG *newseg)
{
    uint32_t sn = newseg->sn;
    if (tdiff(sn, kcp->rcv_nxt + kcp->rcv_wnd) >= 0 || tdiff(sn, kcp->rcv_nxt) < 0) {
        seg_delete(newseg);
        return;
    }
    bool repeat = false;
    ZKCPQUEUE *p;
    // Searches from the end, which is short for data arriving nearly in order. p stops at the last
    // segment with a smaller number, or at the sentinel, and the new one goes right after it: 7
    // lands between 5 and 8.
    for (p = kcp->rcv_buf.prev; p != &kcp->rcv_buf; p = p->prev) {
        ZKCPSEG *seg = q_seg(p);
        if (seg->sn == sn) {
            repeat = true;
            break;
        }
        if (tdiff(sn, seg->sn) > 0)
            break;
    }
    if (repeat) {
        seg_delete(newseg);
    } else {
        q_add_after(&newseg->node, p);
        kcp->nrcv_buf++;
    }
    move_ready_segments(kcp);
}

// Frees up to and including the segment with frg 0 from the delivery queue,
// handing each one's data to the callback; with `whole_queue` it goes on past
// message ends until the queue is empty.
int deliver_segments(zkcpcb *kcp, void *user, zkcp_deal_fn callback, bool whole_queue)
{
    // Remembers whether the queue was full, since the peer may then have been told of a closed
    // window.
    bool recover = kcp->nrcv_que >= kcp->rcv_wnd;
    int total = 0;
    while (!q_empty(&kcp->rcv_queue)) {
        ZKCPSEG *seg = q_seg(kcp->rcv_queue.next);
        // Read before the segment is freed; the loop's end test still needs it.
        uint32_t frg = seg->frg;
        // The data is freed right after this call, so the callback has to copy what it wants to
        // keep.
        if (callback)
            callback(user, seg->data, (int)seg->len);
        total += (int)seg->len;
        if (zkcp_canlog(kcp, ZKCP_LOG_RECV))
            zkcp_log(kcp, ZKCP_LOG_RECV, "recv sn=%lu", (unsigned long)seg->sn);
        q_del(&seg->node);
        seg_delete(seg);
        kcp->nrcv_que--;
        if (frg == 0 && !whole_queue)
            break;
    }
    // The places just freed let waiting in-order segments move up from the reorder buffer.
    move_ready_segments(kcp);
    if (kcp->nrcv_que < kcp->rcv_wnd && recover)
        kcp->probe |= ZKCP_ASK_TELL;
    return total;
}

} // namespace

extern "C" {

// Call this before the first zkcp_create: blocks allocated earlier would otherwise go to the wrong
// free function. Two nulls select malloc and free.
void zkcp_allocator(void *(*new_malloc)(size_t), void (*new_free)(void *))
{
    g_malloc = new_malloc;
    g_free = new_free;
}

// conv has to be the same at both ends, as zkcp_input rejects other numbers. cwnd starts at 0 and
// is raised by the first real flush, and no output is sent until zkcp_setoutput was called.
zkcpcb *zkcp_create(uint32_t conv, void *user)
{
    zkcpcb *kcp = (zkcpcb *)zmalloc(sizeof(zkcpcb));
    if (!kcp)
        return nullptr;
    memset(kcp, 0, sizeof(*kcp));
    kcp->conv = conv;
    kcp->user = user;
    kcp->snd_wnd = ZKCP_WND_SND;
    kcp->rcv_wnd = ZKCP_WND_RCV;
    kcp->rmt_wnd = ZKCP_WND_RCV;
    kcp->mtu = ZKCP_MTU_DEF;
    kcp->mss = kcp->mtu - ZKCP_OVERHEAD;
    kcp->buffer = (char *)zmalloc((kcp->mtu + ZKCP_OVERHEAD) * 3);
    if (!kcp->buffer) {
        zfree(kcp);
        return nullptr;
    }
    q_init(&kcp->snd_queue);
    q_init(&kcp->rcv_queue);
    q_init(&kcp->snd_buf);
    q_init(&kcp->rcv_buf);
    kcp->rx_rto = ZKCP_RTO_DEF;
    kcp->rx_minrto = ZKCP_RTO_MIN;
    kcp->interval = ZKCP_INTERVAL;
    kcp->ts_flush = ZKCP_INTERVAL;
    kcp->ssthresh = ZKCP_THRESH_INIT;
    kcp->fastlimit = ZKCP_FASTACK_LIMIT;
    kcp->dead_link = ZKCP_DEADLINK;
    return kcp;
}

void zkcp_release(zkcpcb *kcp)
{
    if (!kcp)
        return;
    free_queue(&kcp->snd_buf);
    free_queue(&kcp->rcv_buf);
    free_queue(&kcp->snd_queue);
    free_queue(&kcp->rcv_queue);
    zfree(kcp->buffer);
    zfree(kcp->acklist);
    zfree(kcp);
}

void zkcp_setoutput(zkcpcb *kcp, zkcp_output_fn out)
{
    kcp->output = out;
}

// Size of the next message, or -1 when none is complete. Fragments count down to 0, so a first frg
// of 2 means that three segments must be queued.
int zkcp_peeksize(const zkcpcb *kcp)
{
    if (q_empty(&kcp->rcv_queue))
        return -1;
    const ZKCPSEG *seg = q_seg(kcp->rcv_queue.next);
    if (seg->frg == 0)
        return (int)seg->len;
    if (kcp->nrcv_que < seg->frg + 1)
        return -1;
    int length = 0;
    for (const ZKCPQUEUE *p = kcp->rcv_queue.next; p != &kcp->rcv_queue; p = p->next) {
        seg = q_seg(const_cast<ZKCPQUEUE *>(p));
        length += (int)seg->len;
        if (seg->frg == 0)
            break;
    }
    return length;
}

// A negative len only peeks: the message is copied but stays queued. Returns -1 for an empty
// queue, -2 for an incomplete message and -3 if the message is longer than the buffer; a null
// buffer gives just the size.
int zkcp_recv(zkcpcb *kcp, char *buffer, int len)
{
    bool ispeek = len < 0;
    if (q_empty(&kcp->rcv_queue))
        return -1;
    if (len < 0)
        len = -len;
    int peeksize = zkcp_peeksize(kcp);
    if (peeksize < 0)
        return -2;
    if (peeksize > len)
        return -3;
    if (ispeek) {
        int n = 0;
        for (ZKCPQUEUE *p = kcp->rcv_queue.next; p != &kcp->rcv_queue; p = p->next) {
            ZKCPSEG *seg = q_seg(p);
            if (buffer)
                memcpy(buffer + n, seg->data, seg->len);
            n += (int)seg->len;
            if (seg->frg == 0)
                break;
        }
        return n;
    }
    // Carries the write position through the callback's user pointer, because a lambda with
    // captures cannot be passed as a plain function pointer.
    struct Sink {
        char *dst;
        int n;
    } sink{buffer, 0};
    return deliver_segments(
        kcp, &sink,
        [](void *user, const char *data, int n) {
            Sink *s = (Sink *)user;
            if (s->dst)
                memcpy(s->dst + s->n, data, (size_t)n);
            s->n += n;
            return 0;
        },
        false);
}

// Cuts a message into segments of at most mss bytes and queues them; sequence numbers follow in
// zkcp_flush. With an mss of 1000, 2500 bytes become three segments with frg 2, 1 and 0. An empty
// message still takes one segment.
int zkcp_send(zkcpcb *kcp, const char *buffer, int len)
{
    if (len < 0)
        return -1;
    // Stream mode tops up the last queued segment first.
    if (kcp->stream != 0 && !q_empty(&kcp->snd_queue)) {
        ZKCPSEG *old = q_seg(kcp->snd_queue.prev);
        if (old->len < kcp->mss) {
            int capacity = (int)(kcp->mss - old->len);
            int extend = len < capacity ? len : capacity;
            // A segment's payload cannot grow in place, so a larger one takes over the old data
            // and the old one's place. One replaces one, so nsnd_que stays the same.
            ZKCPSEG *seg = seg_new(old->len + (uint32_t)extend);
            if (!seg)
                return -2;
            memcpy(seg->data, old->data, old->len);
            if (buffer) {
                memcpy(seg->data + old->len, buffer, (size_t)extend);
                buffer += extend;
            }
            seg->len = old->len + (uint32_t)extend;
            seg->frg = 0;
            // The older time is kept, so the age is that of the first data in the segment.
            seg->realsendts = old->realsendts;
            q_add_after(&seg->node, &old->node);
            q_del(&old->node);
            seg_delete(old);
            len -= extend;
            if (len == 0)
                return 0;
        }
    }
    int count = len <= (int)kcp->mss ? 1 : (int)((len + kcp->mss - 1) / kcp->mss);
    // A message needing that many fragments might not fit into the peer's receive window and could
    // then never be completed there.
    if (count >= ZKCP_WND_RCV)
        return -2;
    // The segments gather in a separate list, so a failed allocation frees them before one of them
    // reaches snd_queue.
    ZKCPQUEUE fresh;
    q_init(&fresh);
    for (int i = 0; i < count; ++i) {
        int size = len > (int)kcp->mss ? (int)kcp->mss : len;
        ZKCPSEG *seg = seg_new((uint32_t)size);
        if (!seg) {
            free_queue(&fresh);
            return -2;
        }
        if (buffer && size > 0) {
            memcpy(seg->data, buffer, (size_t)size);
            buffer += size;
        }
        seg->len = (uint32_t)size;
        seg->frg = kcp->stream == 0 ? (uint32_t)(count - i - 1) : 0;
        seg->realsendts = kcp->current;
        q_add_tail(&seg->node, &fresh);
        len -= size;
    }
    kcp->nsnd_que += (uint32_t)count;
    q_splice_tail(&fresh, &kcp->snd_queue);
    return 0;
}

// Cuts one frame, given as several buffers, straight into segments without joining the buffers
// first. Either all segments are queued or none. Returns 0, -1 for bad arguments and -2 when
// memory runs out.
int zkcp_send_ext(zkcpcb *kcp, const char *const *buffers, const int *lens, int counts,
                  int alldatalen, uint64_t sendts, int maxframelen)
{
    if (!kcp || alldatalen < 0 || counts < 0 || (counts > 0 && (!buffers || !lens)))
        return -1;
    const uint32_t mss = kcp->mss;
    // The fragment byte must hold the count of a whole block.
    if (maxframelen <= 0 || (uint32_t)maxframelen / mss > 255)
        return -1;
    long long sum = 0;
    for (int i = 0; i < counts; ++i)
        if (buffers[i] && lens[i] > 0)
            sum += lens[i];
    // The copy loop below has no bound of its own on the buffer index; this equality is what keeps
    // it inside the array.
    if (sum != alldatalen)
        return -1;

    const uint32_t total = (uint32_t)alldatalen;
    const uint32_t block = (uint32_t)maxframelen;
    // Start of the tail behind the last whole block. With a block of 34816, an mss of 1000 and a
    // frame of 40000 this is 34816: the segment at 34000 gets frg 0 and ends the first message,
    // and the one at 35000 counts the tail and gets 5.
    const uint32_t full_blocks_end = (total / block) * block;
    uint32_t nseg = (total + mss - 1) / mss;
    // An empty frame still sends one segment, of length 0.
    if (nseg == 0)
        nseg = 1;

    ZKCPQUEUE fresh;
    q_init(&fresh);
    int bi = 0;      // current buffer
    int boff = 0;    // offset inside it
    uint32_t o = 0;  // offset of the segment's first byte in the frame
    for (uint32_t i = 0; i < nseg; ++i) {
        uint32_t size = umin(mss, total - o);
        ZKCPSEG *seg = seg_new(size);
        if (!seg) {
            free_queue(&fresh);
            return -2;
        }
        uint32_t filled = 0;
        while (filled < size) {
            // Passes over null, empty and used-up buffers, so one segment may take its bytes from
            // several of them.
            while (!buffers[bi] || lens[bi] <= 0 || boff >= lens[bi]) {
                ++bi;
                boff = 0;
            }
            uint32_t take = umin(size - filled, (uint32_t)(lens[bi] - boff));
            memcpy(seg->data + filled, buffers[bi] + boff, take);
            filled += take;
            boff += (int)take;
        }
        seg->len = size;
        // Counts whole segments left in the block (or in the frame's tail), as
        // the cameras do; a receiver sees one message per block.
        seg->frg = full_blocks_end > o ? (block - o % block) / mss : (total - o) / mss;
        seg->realsendts = sendts;
        q_add_tail(&seg->node, &fresh);
        o += size;
    }
    kcp->nsnd_que += nseg;
    q_splice_tail(&fresh, &kcp->snd_queue);
    return 0;
}

// Delivers one message. -2 means that its first segment claims more than are queued; this can be
// permanent, because zkcp_send_ext numbers a 2000-byte frame with an mss of 1000 as 2, 1 and no 0
// follows.
int zkcp_get_onefragmetdata_deal(zkcpcb *kcp, void *user, zkcp_deal_fn callback)
{
    if (q_empty(&kcp->rcv_queue))
        return -1;
    const ZKCPSEG *first = q_seg(kcp->rcv_queue.next);
    if (kcp->nrcv_que < first->frg + 1)
        return -2;
    return deliver_segments(kcp, user, callback, false);
}

int zkcp_get_queueddata_deal(zkcpcb *kcp, void *user, zkcp_deal_fn callback)
{
    if (q_empty(&kcp->rcv_queue))
        return -1;
    return deliver_segments(kcp, user, callback, true);
}

// Looks at segments already handed to sending and not yet acknowledged; those still in snd_queue
// do not count. A time equal to the threshold is not old yet.
int zkcp_is_traffic_jam(const zkcpcb *kcp, uint64_t threshold)
{
    for (const ZKCPQUEUE *p = kcp->snd_buf.next; p != &kcp->snd_buf; p = p->next)
        if (q_seg(const_cast<ZKCPQUEUE *>(p))->realsendts < threshold)
            return 1;
    return 0;
}

// Counts each waiting segment as a full datagram, so many small ones weigh more here than their
// bytes: three segments of 10 bytes count as three times the mtu.
uint32_t zkcp_waitsndlen(const zkcpcb *kcp)
{
    return (kcp->nsnd_buf + kcp->nsnd_que) * kcp->mtu;
}

// Takes a datagram that may hold several segments in a row. On a bad one it stops with a negative
// code: -1 too short or another conversation, -2 bad length, -3 unknown command, -4 oversized
// data. Segments before it have already taken effect.
int zkcp_input(zkcpcb *kcp, const char *data, long size)
{
    // Kept to see at the end whether this datagram moved snd_una, which is what lets the
    // congestion window grow.
    uint32_t prev_una = kcp->snd_una;
    uint32_t maxack = 0;
    bool flag = false;
    if (zkcp_canlog(kcp, ZKCP_LOG_INPUT))
        zkcp_log(kcp, ZKCP_LOG_INPUT, "[RI] %d bytes", (int)size);
    if (!data || size < ZKCP_OVERHEAD)
        return -1;

    while (size >= ZKCP_OVERHEAD) {
        uint32_t conv, ts, sn, una, len;
        uint16_t wnd;
        uint8_t cmd, frg;
        data = decode32(data, &conv);
        if (conv != kcp->conv)
            return -1;
        data = decode8(data, &cmd);
        data = decode8(data, &frg);
        data = decode16(data, &wnd);
        data = decode32(data, &ts);
        data = decode32(data, &sn);
        data = decode32(data, &una);
        data = decode32(data, &len);
        size -= ZKCP_OVERHEAD;
        // The second test matters where long has 32 bits: a length of 2^31 or more would turn
        // negative there and pass the first.
        if ((long)len > size || (int32_t)len < 0)
            return -2;
        if (cmd != ZKCP_CMD_PUSH && cmd != ZKCP_CMD_ACK && cmd != ZKCP_CMD_WASK && cmd != ZKCP_CMD_WINS)
            return -3;
        // Stored data is at most one segment: the window then bounds memory.
        if (cmd == ZKCP_CMD_PUSH && len > kcp->mss)
            return -4;

        kcp->rmt_wnd = wnd;
        parse_una(kcp, una);
        shrink_buf(kcp);

        if (cmd == ZKCP_CMD_ACK) {
            // A timestamp ahead of our clock would give a negative round trip, so it is not used
            // as a sample.
            if (tdiff(kcp->current, ts) >= 0)
                update_ack(kcp, tdiff(kcp->current, ts));
            parse_ack(kcp, sn);
            shrink_buf(kcp);
            if (!flag) {
                flag = true;
                maxack = sn;
            } else if (tdiff(sn, maxack) > 0) {
                maxack = sn;
            }
            if (zkcp_canlog(kcp, ZKCP_LOG_IN_ACK))
                zkcp_log(kcp, ZKCP_LOG_IN_ACK, "input ack: sn=%lu rtt=%ld rto=%ld", (unsigned long)sn,
                         (long)tdiff(kcp->current, ts), (long)kcp->rx_rto);
        } else if (cmd == ZKCP_CMD_PUSH) {
            if (zkcp_canlog(kcp, ZKCP_LOG_IN_DATA))
                zkcp_log(kcp, ZKCP_LOG_IN_DATA, "input psh: sn=%lu ts=%lu", (unsigned long)sn, (unsigned long)ts);
            // Data beyond the window is dropped without an acknowledgement, so the peer sends it
            // again later.
            if (tdiff(sn, kcp->rcv_nxt + kcp->rcv_wnd) < 0) {
                if (tdiff(sn, kcp->rcv_nxt) >= 0) {
                    // Acknowledge only data that could be stored, or it is lost for good.
                    ZKCPSEG *seg = seg_new(len);
                    if (seg && ack_push(kcp, sn, ts)) {
                        seg->conv = conv;
                        seg->cmd = cmd;
                        seg->frg = frg;
                        seg->wnd = wnd;
                        seg->ts = ts;
                        seg->sn = sn;
                        seg->una = una;
                        seg->len = len;
                        if (len > 0)
                            memcpy(seg->data, data, len);
                        parse_data(kcp, seg);
                    } else {
                        seg_delete(seg);
                    }
                } else {
                    // Already received, so our acknowledgement may have been lost. It is repeated,
                    // or the peer would go on resending.
                    ack_push(kcp, sn, ts);
                }
            }
        } else if (cmd == ZKCP_CMD_WASK) {
            // The answer is not sent from here; the next zkcp_flush reports the window.
            kcp->probe |= ZKCP_ASK_TELL;
            if (zkcp_canlog(kcp, ZKCP_LOG_IN_PROBE))
                zkcp_log(kcp, ZKCP_LOG_IN_PROBE, "input probe");
        } else {
            if (zkcp_canlog(kcp, ZKCP_LOG_IN_WINS))
                zkcp_log(kcp, ZKCP_LOG_IN_WINS, "input wins: %lu", (unsigned long)wnd);
        }
        data += len;
        size -= (long)len;
    }

    // Done once for the whole datagram with its highest number: acknowledgements 7, 8 and 9
    // together add one to waiting segment 6, not three.
    if (flag)
        parse_fastack(kcp, maxack);

    if (tdiff(kcp->snd_una, prev_una) > 0 && kcp->cwnd < kcp->rmt_wnd) {
        uint32_t mss = kcp->mss;
        // Slow start: one more segment for each datagram that moves snd_una, until ssthresh is
        // reached.
        if (kcp->cwnd < kcp->ssthresh) {
            kcp->cwnd++;
            kcp->incr += mss;
        } else {
            if (kcp->incr < mss)
                kcp->incr = mss;
            // Past the threshold, growth is counted in bytes. With an mss of 1000 and incr 4000,
            // one step adds 250 + 62 and gives 4312; that is below 5000, so a cwnd of 4 stays for
            // now.
            kcp->incr += (mss * mss) / kcp->incr + (mss / 16);
            if ((kcp->cwnd + 1) * mss <= kcp->incr)
                kcp->cwnd = (kcp->incr + mss - 1) / (mss > 0 ? mss : 1);
        }
        if (kcp->cwnd > kcp->rmt_wnd) {
            kcp->cwnd = kcp->rmt_wnd;
            kcp->incr = kcp->rmt_wnd * mss;
        }
    }
    return 0;
}

// Builds datagrams in the order acknowledgements, window probes, data, packing as many segments
// into each as the mtu allows. Times are compared with the clock of the last zkcp_update, which is
// why nothing happens before the first one.
void zkcp_flush(zkcpcb *kcp)
{
    if (kcp->updated == 0)
        return;
    const uint32_t current = kcp->current;
    char *buffer = kcp->buffer;
    char *ptr = buffer;
    bool lost = false;
    int change = 0;

    // A header template on the stack for segments without payload; its wnd and una values serve
    // all segments of this flush.
    ZKCPSEG seg;
    memset(&seg, 0, sizeof(seg));
    seg.conv = kcp->conv;
    seg.cmd = ZKCP_CMD_ACK;
    seg.wnd = wnd_unused(kcp);
    seg.una = kcp->rcv_nxt;

    // Sends what has gathered if the next piece would pass the mtu. With an mtu of 1400 and 1390
    // bytes written, a 24-byte header would make 1414, so the 1390 bytes go out first.
    auto room_for = [&](uint32_t need) {
        int size = (int)(ptr - buffer);
        if ((uint32_t)size + need > kcp->mtu) {
            output(kcp, buffer, size);
            ptr = buffer;
        }
    };

    for (uint32_t i = 0; i < kcp->ackcount; ++i) {
        room_for(ZKCP_OVERHEAD);
        seg.sn = kcp->acklist[i * 2];
        seg.ts = kcp->acklist[i * 2 + 1];
        ptr = encode_seg(ptr, &seg);
    }
    // Acknowledgements are not kept for a repeat. If one is lost, the peer resends its data and
    // gets a new one.
    kcp->ackcount = 0;

    // A closed remote window is probed, with a growing pause between probes.
    if (kcp->rmt_wnd == 0) {
        // The first flush that sees a closed window only starts the timer; the probe is sent when
        // it runs out.
        if (kcp->probe_wait == 0) {
            kcp->probe_wait = ZKCP_PROBE_INIT;
            kcp->ts_probe = current + kcp->probe_wait;
        } else if (tdiff(current, kcp->ts_probe) >= 0) {
            if (kcp->probe_wait < ZKCP_PROBE_INIT)
                kcp->probe_wait = ZKCP_PROBE_INIT;
            // Each pause is half as long again as the last, so 8000 is followed by 12000, up to
            // the limit.
            kcp->probe_wait += kcp->probe_wait / 2;
            if (kcp->probe_wait > ZKCP_PROBE_LIMIT)
                kcp->probe_wait = ZKCP_PROBE_LIMIT;
            kcp->ts_probe = current + kcp->probe_wait;
            kcp->probe |= ZKCP_ASK_SEND;
        }
    } else {
        kcp->ts_probe = 0;
        kcp->probe_wait = 0;
    }
    seg.sn = 0;
    seg.ts = 0;
    if (kcp->probe & ZKCP_ASK_SEND) {
        seg.cmd = ZKCP_CMD_WASK;
        room_for(ZKCP_OVERHEAD);
        ptr = encode_seg(ptr, &seg);
    }
    if (kcp->probe & ZKCP_ASK_TELL) {
        seg.cmd = ZKCP_CMD_WINS;
        room_for(ZKCP_OVERHEAD);
        ptr = encode_seg(ptr, &seg);
    }
    kcp->probe = 0;

    uint32_t cwnd = umin(kcp->snd_wnd, kcp->rmt_wnd);
    // With nocwnd set, only the two window sizes limit the amount in flight.
    if (kcp->nocwnd == 0)
        cwnd = umin(kcp->cwnd, cwnd);

    // Moves queued segments into flight until the window is full: with snd_una 10 and cwnd 4,
    // numbers 10 to 13 may be out. Numbers are given out here, in queue order, which keeps snd_buf
    // sorted for the acknowledgement searches.
    while (tdiff(kcp->snd_nxt, kcp->snd_una + cwnd) < 0 && !q_empty(&kcp->snd_queue)) {
        ZKCPSEG *newseg = q_seg(kcp->snd_queue.next);
        q_del(&newseg->node);
        q_add_tail(&newseg->node, &kcp->snd_buf);
        kcp->nsnd_que--;
        kcp->nsnd_buf++;
        newseg->conv = kcp->conv;
        newseg->cmd = ZKCP_CMD_PUSH;
        newseg->wnd = seg.wnd;
        newseg->ts = current;
        newseg->sn = kcp->snd_nxt++;
        newseg->una = kcp->rcv_nxt;
        newseg->resendts = current;
        newseg->rto = (uint32_t)kcp->rx_rto;
        newseg->fastack = 0;
        newseg->xmit = 0;
    }

    // 0 switches early resending off, through a count that is not reached in practice.
    const uint32_t resent = kcp->fastresend > 0 ? (uint32_t)kcp->fastresend : 0xffffffffu;
    const uint32_t rtomin = kcp->nodelay == 0 ? ((uint32_t)kcp->rx_rto >> 3) : 0;

    // A segment goes out for one of three reasons: it was not sent before, its timer ran out, or
    // enough later segments were acknowledged ahead of it.
    for (ZKCPQUEUE *p = kcp->snd_buf.next; p != &kcp->snd_buf; p = p->next) {
        ZKCPSEG *segment = q_seg(p);
        bool needsend = false;
        if (segment->xmit == 0) {
            needsend = true;
            segment->xmit++;
            segment->rto = (uint32_t)kcp->rx_rto;
            segment->resendts = current + segment->rto + rtomin;
        } else if (tdiff(current, segment->resendts) >= 0) {
            needsend = true;
            segment->xmit++;
            kcp->xmit++;
            if (kcp->nodelay == 0) {
                // The timeout at least doubles here. In the other branch it grows by half a step:
                // with nodelay 1, 200 becomes 300 and then 450.
                segment->rto += umax(segment->rto, (uint32_t)kcp->rx_rto);
            } else {
                uint32_t step = kcp->nodelay < 2 ? segment->rto : (uint32_t)kcp->rx_rto;
                segment->rto += step / 2;
            }
            segment->resendts = current + segment->rto;
            lost = true;
        } else if (segment->fastack >= resent) {
            // A positive fastlimit caps early resends by the number of transmissions; past it the
            // segment waits for its timer.
            if ((int)segment->xmit <= kcp->fastlimit || kcp->fastlimit <= 0) {
                needsend = true;
                segment->xmit++;
                segment->fastack = 0;
                segment->resendts = current + segment->rto;
                change++;
            }
        }
        if (needsend) {
            // Stamped anew on each transmission: the peer echoes ts, and the round trip has to be
            // measured from the latest sending.
            segment->ts = current;
            segment->wnd = seg.wnd;
            segment->una = kcp->rcv_nxt;
            room_for(ZKCP_OVERHEAD + segment->len);
            ptr = encode_seg(ptr, segment);
            if (segment->len > 0) {
                memcpy(ptr, segment->data, segment->len);
                ptr += segment->len;
            }
            // Only marks the connection as dead; sending goes on, and acting on the mark is up to
            // whoever reads state.
            if (segment->xmit >= kcp->dead_link)
                kcp->state = (uint32_t)-1;
        }
    }

    output(kcp, buffer, (int)(ptr - buffer));

    if (change) {
        // Early resends halve the window: 40 in flight with fastresend 2 gives ssthresh 20 and
        // cwnd 22.
        uint32_t inflight = kcp->snd_nxt - kcp->snd_una;
        kcp->ssthresh = umax(inflight / 2, ZKCP_THRESH_MIN);
        kcp->cwnd = kcp->ssthresh + resent;
        kcp->incr = kcp->cwnd * kcp->mss;
    }
    // Comes after the milder case on purpose: when both happened in one flush, the timeout's
    // restart at one segment counts.
    if (lost) {
        kcp->ssthresh = umax(cwnd / 2, ZKCP_THRESH_MIN);
        kcp->cwnd = 1;
        kcp->incr = kcp->mss;
    }
    // zkcp_create leaves cwnd at 0, and with congestion control on, a window of 0 would let no
    // segment into flight.
    if (kcp->cwnd < 1) {
        kcp->cwnd = 1;
        kcp->incr = kcp->mss;
    }
}

// Sets the engine's clock and flushes when the interval has passed. Call it regularly with a
// millisecond clock that may wrap; the first call flushes at once.
void zkcp_update(zkcpcb *kcp, uint32_t current)
{
    kcp->current = current;
    if (kcp->updated == 0) {
        kcp->updated = 1;
        kcp->ts_flush = current;
    }
    int32_t slap = tdiff(current, kcp->ts_flush);
    // A clock that jumped 10 seconds or more either way makes the schedule meaningless, so it
    // restarts from now.
    if (slap >= 10000 || slap < -10000) {
        kcp->ts_flush = current;
        slap = 0;
    }
    if (slap >= 0) {
        kcp->ts_flush += kcp->interval;
        // After a long gap the missed flushes are not made up for. With interval 20, ts_flush 100
        // and current 165, 120 is already past, so the next one is due at 185.
        if (tdiff(current, kcp->ts_flush) >= 0)
            kcp->ts_flush = current + kcp->interval;
        zkcp_flush(kcp);
    }
}

// Tells when zkcp_update should be called next: the earlier of the next flush and the first resend
// timer, at most one interval ahead. With the flush due in 15 and a resend in 8, it returns
// current + 8.
uint32_t zkcp_check(const zkcpcb *kcp, uint32_t current)
{
    if (kcp->updated == 0)
        return current;
    uint32_t ts_flush = kcp->ts_flush;
    if (tdiff(current, ts_flush) >= 10000 || tdiff(current, ts_flush) < -10000)
        ts_flush = current;
    if (tdiff(current, ts_flush) >= 0)
        return current;
    int32_t tm_flush = tdiff(ts_flush, current);
    int32_t tm_packet = 0x7fffffff;
    for (const ZKCPQUEUE *p = kcp->snd_buf.next; p != &kcp->snd_buf; p = p->next) {
        int32_t diff = tdiff(q_seg(const_cast<ZKCPQUEUE *>(p))->resendts, current);
        if (diff <= 0)
            return current;
        if (diff < tm_packet)
            tm_packet = diff;
    }
    uint32_t minimal = (uint32_t)(tm_packet < tm_flush ? tm_packet : tm_flush);
    if (minimal >= kcp->interval)
        minimal = kcp->interval;
    return current + minimal;
}

int zkcp_setmtu(zkcpcb *kcp, int mtu)
{
    if (mtu < 50 || mtu < ZKCP_OVERHEAD)
        return -1;
    // The new buffer is allocated before anything changes, so a failure leaves the engine working
    // with its old mtu.
    char *buffer = (char *)zmalloc((size_t)(mtu + ZKCP_OVERHEAD) * 3);
    if (!buffer)
        return -2;
    kcp->mtu = (uint32_t)mtu;
    kcp->mss = kcp->mtu - ZKCP_OVERHEAD;
    zfree(kcp->buffer);
    kcp->buffer = buffer;
    return 0;
}

// Clamps the interval to between 10 and 5000 milliseconds.
int zkcp_interval(zkcpcb *kcp, int interval)
{
    if (interval > 5000)
        interval = 5000;
    else if (interval < 10)
        interval = 10;
    kcp->interval = (uint32_t)interval;
    return 0;
}

// A negative argument leaves its setting as it is. A nodelay of 0 or more also resets rx_minrto,
// so a minimum of the caller's own has to be set afterwards; nc 1 turns the congestion window off.
int zkcp_nodelay(zkcpcb *kcp, int nodelay, int interval, int resend, int nc)
{
    if (nodelay >= 0) {
        kcp->nodelay = (uint32_t)nodelay;
        kcp->rx_minrto = nodelay ? ZKCP_RTO_NDL : ZKCP_RTO_MIN;
    }
    if (interval >= 0)
        zkcp_interval(kcp, interval);
    if (resend >= 0)
        kcp->fastresend = resend;
    if (nc >= 0)
        kcp->nocwnd = nc;
    return 0;
}

// Zero or negative sizes leave the current window. A smaller receive window than ZKCP_WND_RCV is
// raised to it, which is why streams_kcp_set_receive_limits writes the field directly.
int zkcp_wndsize(zkcpcb *kcp, int sndwnd, int rcvwnd)
{
    if (kcp) {
        if (sndwnd > 0)
            kcp->snd_wnd = (uint32_t)sndwnd;
        if (rcvwnd > 0) // a message of up to 127 fragments must always fit
            kcp->rcv_wnd = umax((uint32_t)rcvwnd, ZKCP_WND_RCV);
    }
    return 0;
}

int zkcp_waitsnd(const zkcpcb *kcp)
{
    return (int)(kcp->nsnd_buf + kcp->nsnd_que);
}

// Reads the conversation number from the start of a datagram, so it can be matched to a session
// first. At least 4 readable bytes are needed.
uint32_t zkcp_getconv(const void *ptr)
{
    uint32_t conv;
    decode32((const char *)ptr, &conv);
    return conv;
}

// Needs both a matching mask bit and a writer. Callers test this first, so log arguments are not
// formatted for nothing.
int zkcp_canlog(const zkcpcb *kcp, int mask)
{
    return (mask & kcp->logmask) != 0 && kcp->writelog != nullptr;
}

void zkcp_log(zkcpcb *kcp, int mask, const char *fmt, ...)
{
    if (!zkcp_canlog(kcp, mask))
        return;
    // Longer messages are cut to 1023 characters by vsnprintf.
    char buffer[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buffer, sizeof(buffer), fmt, ap);
    va_end(ap);
    kcp->writelog(buffer, kcp, kcp->user);
}

} // extern "C"
