/*
 * Frames outgoing WebSocket messages and queues them until the socket takes them. ws_buffer_indata
 * asks the congestion check first, then queue_frame builds header and payload as one block and
 * append puts it at the tail; control frames have their own budget test, and raw handshake bytes
 * have none. ws_buffer_send drains from the head and leaves a partly sent entry there. The queue's
 * mutex guards the list together with queuedbytes and entries, which append, drop_head and
 * ws_buffer_send must keep in step with it.
 */
#include "ws_buffer.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>

#include "lumv_log.h"
#include "ssystem.h"
#include "ssystem_mem.h"
#include "ws_frame.h"
#include "ws_parser.h"

namespace {

// Memory of a queue entry beside its bytes (entry record, list node, the
// allocator's own), as the budget counts control frames.
constexpr uint64_t kEntryCost = 64;

// Holds the queue's mutex for a scope, so each early return unlocks it.
struct Lock {
    explicit Lock(ws_buffer_info *b) : m(&b->mutexhandle) { pthread_mutex_lock(m); }
    ~Lock() { pthread_mutex_unlock(m); }
    pthread_mutex_t *m;
};

// Appends a finished entry; false when memory runs out (the entry is freed).
bool append(ws_buffer_info *buf, uint8_t *data, uint32_t len)
{
    auto *e = static_cast<ws_buffer_datainfo *>(ssystem_malloc(sizeof(ws_buffer_datainfo)));
    if (!e) {
        ssystem_free(data);
        return false;
    }
    e->pdatabuf = data;
    e->datalen = len;
    e->readoffset = 0;
    e->timestamp = system_get_cur_msec_timestamp();
    // Inserting behind ptail keeps queueing order without walking the list. With an empty queue
    // ptail is null and the entry starts a new list.
    list_node *n = buf->ptail ? list_insert_after(buf->ptail, e) : list_create(e);
    if (!n) {
        ssystem_free(data);
        ssystem_free(e);
        return false;
    }
    if (!buf->pbuflist)
        buf->pbuflist = n;
    buf->ptail = n;
    buf->queuedbytes += len;
    ++buf->entries;
    return true;
}

// The caller holds the lock and has made sure the list is not empty.
void drop_head(ws_buffer_info *buf)
{
    list_node *head = buf->pbuflist;
    auto *e = static_cast<ws_buffer_datainfo *>(head->data);
    // Only the unsent part is still counted: dropping a 1000-byte entry with 400 bytes sent takes
    // off 600, and a fully sent one takes off 0.
    buf->queuedbytes -= e->datalen - e->readoffset;
    --buf->entries;
    ssystem_free(e->pdatabuf);
    ssystem_free(e);
    buf->pbuflist = head->next;
    // Without this, the next append would insert behind a freed node.
    if (buf->ptail == head)
        buf->ptail = nullptr;
    ssystem_free(head);
}

// Header and payload parts joined into one new buffer, the payload masked
// when a key is given. NULL when memory runs out.
uint8_t *join(const uint8_t *hdr, int hdrlen, const uint8_t *const *parts, const uint32_t *lens, int count,
              uint64_t total, const uint8_t *mask)
{
    auto *out = static_cast<uint8_t *>(ssystem_malloc((size_t)(hdrlen + total)));
    if (!out)
        return nullptr;
    memcpy(out, hdr, (size_t)hdrlen);
    uint8_t *w = out + hdrlen;
    for (int i = 0; i < count; ++i) {
        memcpy(w, parts[i], lens[i]);
        w += lens[i];
    }
    // Masking the copy leaves the caller's buffers unchanged. The key index runs on across the
    // parts: after a first part of 3 bytes, the second starts with mask[3].
    if (mask)
        for (uint64_t i = 0; i < total; ++i)
            out[hdrlen + i] ^= mask[i & 3];
    return out;
}

// One frame of the parts queued; 0, -1 no header, -3 no memory.
int queue_frame(ws_buffer_info *buf, int opcode, const uint8_t *const *parts, const uint32_t *lens, int count,
                uint64_t total, int maskflag)
{
    uint8_t hdr[WS_FRAME_HEADER_MAX];
    uint8_t mask[4];
    int hdrlen = 0;
    if (wpparser_get_add_wsheader(total, opcode, hdr, &hdrlen, maskflag, mask) != 0)
        return -1;
    uint8_t *data = join(hdr, hdrlen, parts, lens, count, total, maskflag ? mask : nullptr);
    // A failing append has already freed data, so it must not be freed again here.
    if (!data || !append(buf, data, (uint32_t)(hdrlen + total)))
        return -3;
    return 0;
}

} // namespace

extern "C" {

ws_buffer_info *ws_buffer_create(void)
{
    auto *buf = static_cast<ws_buffer_info *>(ssystem_malloc(sizeof(ws_buffer_info)));
    if (!buf)
        return nullptr;
    memset(buf, 0, sizeof *buf);
    // Made before the mutex is initialised, so that on failure there is only the memory to give
    // back.
    buf->pjamcheck = av_channel_buffer_check_create(buf, ws_buffer_check_trafficjam);
    if (!buf->pjamcheck) {
        ssystem_free(buf);
        return nullptr;
    }
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Recursive because ws_buffer_check_trafficjam, handed to the check above, takes the lock
    // itself and may run while ws_buffer_indata holds it.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&buf->mutexhandle, &attr);
    pthread_mutexattr_destroy(&attr);
    return buf;
}

// No other thread may still use the queue: the lock is released before the mutex is destroyed, so
// a late caller would meet freed memory.
void ws_buffer_delete(ws_buffer_info *buf)
{
    if (!buf)
        return;
    pthread_mutex_lock(&buf->mutexhandle);
    while (buf->pbuflist)
        drop_head(buf);
    av_channel_buffer_check_delete(buf->pjamcheck);
    pthread_mutex_unlock(&buf->mutexhandle);
    pthread_mutex_destroy(&buf->mutexhandle);
    ssystem_free(buf);
}

int ws_buffer_indata(ws_buffer_info *buf, uint8_t channel, uint8_t streamtype, uint8_t frametype,
                     uint8_t *const bufs[4], const int lens[4], int opcode, int maskflag)
{
    if (!buf || !bufs || !lens)
        return -1;
    const uint8_t *parts[4];
    uint32_t plens[4];
    int count = 0;
    uint64_t total = 0;
    // Null or empty buffers are left out. If all four are, total is 0 and the call goes on to
    // queue a frame without payload.
    for (int i = 0; i < 4; ++i) {
        if (!bufs[i] || lens[i] <= 0)
            continue;
        parts[count] = bufs[i];
        plens[count++] = (uint32_t)lens[i];
        total += (uint64_t)lens[i];
    }
    // The check and the queue count in 32 bits.
    if (total > 0x7FFFFFFFu - WS_FRAME_HEADER_MAX)
        return -1;
    Lock lock(buf);
    // Check and append happen under one lock, so no other producer can fill the budget in between.
    // The real header length is not known yet, so the largest is charged.
    const int checked = av_channel_buffer_check_in(buf->pjamcheck, channel, streamtype, frametype,
                                                   (int)(total + WS_FRAME_HEADER_MAX));
    if (checked != 1)
        return -2;
    int r = queue_frame(buf, opcode, parts, plens, count, total, maskflag);
    // The check had already accepted this frame, so it is told separately that the frame never
    // reached the queue.
    if (r == -3) {
        av_channel_buffer_check_in_lose(buf->pjamcheck, channel, streamtype, frametype);
        LUMV_LOGE("ws_buffer_indata_base err = %d\n", r);
    }
    return r;
}

// Example for the budget: with 10 entries holding 20 unsent bytes, a ping is charged 20 + 11 * 64
// = 724 bytes plus the largest header and its payload. The limit of 125 is the protocol's maximum
// for a control payload.
int ws_buffer_indata_control(ws_buffer_info *buf, int opcode, const uint8_t *payload, uint32_t len, int maskflag)
{
    if (!buf || (!payload && len > 0) || len > 125)
        return -1;
    Lock lock(buf);
    // Pings and pongs count against the budget like any frame, each with
    // what its entry costs beside its bytes: a peer that sends empty pings
    // and never reads would otherwise grow the queue without bound. The
    // close frame is the last one and always goes.
    if (opcode != WS_CLOSING_FRAME && buf->queuedbytes + (buf->entries + 1) * kEntryCost + WS_FRAME_HEADER_MAX + len >=
                                          (uint64_t)ssystem_get_channel_memlen())
        return -2;
    // An empty payload is passed as zero parts, so join never copies from a null pointer.
    return queue_frame(buf, opcode, &payload, &len, len > 0 ? 1 : 0, len, maskflag);
}

int ws_buffer_indata_easy(ws_buffer_info *buf, const uint8_t *data, uint32_t len)
{
    if (!buf || !data || len == 0)
        return -1;
    // Allocated and copied before the lock is taken, which keeps the locked section short. The
    // caller keeps its own data.
    auto *copy = static_cast<uint8_t *>(ssystem_malloc(len));
    if (!copy)
        return -3;
    memcpy(copy, data, len);
    Lock lock(buf);
    return append(buf, copy, len) ? 0 : -3;
}

int ws_buffer_check_trafficjam(void *puserdata, int datalen, int printflag)
{
    auto *buf = static_cast<ws_buffer_info *>(puserdata);
    Lock lock(buf);
    // Entries are in queueing order: the oldest is the first.
    if (buf->pbuflist) {
        const uint64_t now = system_get_cur_msec_timestamp();
        const uint64_t at = static_cast<ws_buffer_datainfo *>(buf->pbuflist->data)->timestamp;
        // The first comparison keeps the unsigned difference from wrapping. An entry exactly
        // WS_BUFFER_MAX_AGE_MS old still passes.
        if (now > at && now - at > WS_BUFFER_MAX_AGE_MS) {
            if (printflag)
                LUMV_LOGE("ws_buffer_check_trafficjam old timestamp interval = %lld\n", (long long)(now - at));
            return 0;
        }
    }
    const uint32_t budget = ssystem_get_channel_memlen();
    // Reaching the budget is already too much: with a budget of 1000 and 900 queued, 100 more
    // bytes give -2 and 99 give 1. A negative datalen counts as 0.
    if (buf->queuedbytes + (uint64_t)(datalen > 0 ? datalen : 0) >= budget) {
        if (printflag)
            LUMV_LOGE("streams_kcp_check_trafficjam over buffer streambufflen = %u waitsnddatalen = %llu "
                      "datalen = %d \n",
                      budget, (unsigned long long)buf->queuedbytes, datalen);
        return -2;
    }
    return 1;
}

int ws_buffer_get_buffer_info(ws_buffer_info *buf, uint32_t *budget, uint32_t *waitlen, uint8_t *jamflag)
{
    if (!buf)
        return -1;
    Lock lock(buf);
    const uint64_t now = system_get_cur_msec_timestamp();
    uint64_t sum = 0;
    uint8_t old = 0;
    // The oldest entry comes first, so when the head is too old the sum is still 0: jamflag 1 then
    // comes with a waitlen of 0.
    for (list_node *n = buf->pbuflist; n; n = n->next) {
        auto *e = static_cast<ws_buffer_datainfo *>(n->data);
        if (now > e->timestamp && now - e->timestamp > WS_BUFFER_MAX_AGE_MS) {
            old = 1;
            break;
        }
        sum += e->datalen - e->readoffset;
    }
    if (budget)
        *budget = ssystem_get_channel_memlen();
    if (waitlen)
        *waitlen = sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)sum;
    if (jamflag)
        *jamflag = old;
    return 0;
}

int ws_buffer_get_videoframerare_info(ws_buffer_info *buf, streams_service_run_client_channelinfo *array,
                                      int capacity, int *count, int clearflag)
{
    if (!buf)
        return -1;
    Lock lock(buf);
    return av_channel_buffer_check_get_videoframerare_info(buf->pjamcheck, array, capacity, count, clearflag);
}

// Only a snapshot: another thread may queue or send as soon as the lock is released.
int ws_buffer_has_data(ws_buffer_info *buf)
{
    if (!buf)
        return 0;
    Lock lock(buf);
    return buf->pbuflist != nullptr;
}

// A result of 0 covers both an emptied queue and a full socket; ws_buffer_has_data tells them
// apart.
int ws_buffer_send(ws_buffer_info *buf, int sock, int *err)
{
    if (!buf)
        return 0;
    // Held across the sends, which do not block producers for long because MSG_DONTWAIT makes a
    // full socket return at once.
    Lock lock(buf);
    while (buf->pbuflist) {
        auto *e = static_cast<ws_buffer_datainfo *>(buf->pbuflist->data);
        const uint32_t left = e->datalen - e->readoffset;
        // A peer that vanished is an error here, never a SIGPIPE.
        ssize_t n = left ? send(sock, e->pdatabuf + e->readoffset, left, MSG_NOSIGNAL | MSG_DONTWAIT) : 0;
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                return 0;
            if (err)
                *err = errno;
            // The entry stays queued, with readoffset unchanged, until ws_buffer_delete or another
            // send.
            return -1;
        }
        // If the socket takes 300 of 1000 bytes, readoffset becomes 300, queuedbytes falls by 300
        // and the next round starts at byte 300.
        e->readoffset += (uint32_t)n;
        buf->queuedbytes -= (uint64_t)n;
        if (e->readoffset < e->datalen)
            return 0; // the socket took part of it: the rest waits for the next round
        drop_head(buf);
    }
    return 0;
}

} // extern "C"
