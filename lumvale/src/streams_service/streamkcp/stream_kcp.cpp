/*
 * Runs one KCP session for a stream: it cuts outgoing frames into datagrams and rebuilds frames
 * from incoming ones. Received datagrams enter the engine through streams_kcp_indata, and
 * streams_kcp_get_onefragment_buffer moves the ordered bytes into the frame extractor, whose frame
 * the caller then releases. Outgoing frames pass the congestion check, are queued in the engine
 * and flushed. The engine's output lands in an outbox under the session lock, and send_outbox
 * passes it to the callback once that lock is free. The callback has to be set before traffic
 * starts, because output made without one is dropped.
 */
#include "stream_kcp.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "lumv_log.h"
#include "ssystem.h"
#include "ssystem_mem.h"

namespace {

// Holds the session's mutex for a scope, so the early returns below unlock as well. Copying is
// deleted because a copy would unlock a second time.
class SessionLock {
public:
    explicit SessionLock(streams_kcp_sessioninfo *s) : m_(&s->mutexhandle) { pthread_mutex_lock(m_); }
    ~SessionLock() { pthread_mutex_unlock(m_); }
    SessionLock(const SessionLock &) = delete;
    SessionLock &operator=(const SessionLock &) = delete;

private:
    pthread_mutex_t *m_;
};

// Datagrams the engine made, in order, and emptied buffers kept for reuse.
struct Outbox {
    // Filled by kcpudp_output and emptied by send_outbox, both under mutexhandle.
    std::vector<std::string> queued;
    // These strings keep their capacity, so refilling one usually needs no allocation.
    std::vector<std::string> spare;
};

// Buffers kept for reuse at most.
constexpr size_t kSpareDatagrams = 16;

Outbox *outboxOf(streams_kcp_sessioninfo *s)
{
    return static_cast<Outbox *>(s->outbox);
}

// Hands the queued datagrams to the output callback outside the session's
// lock. One thread sends at a time; a thread that finds another sending
// leaves its datagrams to it, and the sender looks again after letting go,
// so none is left behind.
void send_outbox(streams_kcp_sessioninfo *s)
{
    // The caller must have let go of mutexhandle: it is recursive, so an outer hold would keep it
    // locked during the callbacks.
    Outbox *box = outboxOf(s);
    std::vector<std::string> batch;
    for (;;) {
        // This also fails when the callback itself calls a sending function of the session. The
        // new datagrams then stay queued for the next round of the loop that is already running.
        if (pthread_mutex_trylock(&s->sendmutex) != 0)
            return;
        for (;;) {
            streams_kcp_outdata_cb cb;
            void *user;
            pthread_mutex_lock(&s->mutexhandle);
            // Buffers sent in the previous round go back for reuse; in the first round the batch
            // is still empty.
            for (std::string &d : batch)
                if (box->spare.size() < kSpareDatagrams)
                    box->spare.push_back(std::move(d));
            batch.clear();
            batch.swap(box->queued);
            // Callback and user value are read under the lock as a pair, so a concurrent
            // streams_kcp_setparam cannot mix an old one with a new one.
            cb = s->poutdatacallback;
            user = s->pusrdata;
            pthread_mutex_unlock(&s->mutexhandle);
            if (batch.empty())
                break;
            for (const std::string &d : batch)
                if (cb)
                    cb(user, d.data(), (int)d.size());
        }
        pthread_mutex_unlock(&s->sendmutex);
        pthread_mutex_lock(&s->mutexhandle);
        // A thread may have queued data after the last empty swap and then failed its trylock
        // while sendmutex was still held. Without this second look that data would wait for the
        // next send.
        const bool more = !box->queued.empty();
        pthread_mutex_unlock(&s->mutexhandle);
        if (!more)
            return;
    }
}

// The engine's clock is the low 32 bits of the tick; its time differences wrap.
uint32_t engine_now(uint64_t tick)
{
    // For example, tick 4294967301 becomes 5.
    return (uint32_t)tick;
}

// With the session's lock held: the datagram waits in the outbox.
int kcpudp_output(const char *buf, int len, zkcpcb *, void *user)
{
    auto *s = static_cast<streams_kcp_sessioninfo *>(user);
    // Without a callback the datagram is discarded here, not kept for a later one.
    if (!s->poutdatacallback || len <= 0)
        return 0;
    Outbox *box = outboxOf(s);
    try {
        std::string d;
        if (!box->spare.empty()) {
            d = std::move(box->spare.back());
            box->spare.pop_back();
        }
        // The bytes have to be copied: the engine builds its next datagram in the same buffer.
        d.assign(buf, (size_t)len);
        box->queued.push_back(std::move(d));
    } catch (const std::bad_alloc &) {
        // Lost like a datagram on the wire: the engine sends it again.
    }
    return 0;
}

// Passes one segment's payload to the extractor while zkcp takes it off the delivery queue; empty
// segments are skipped.
int streams_kcp_deal_onefragment_cb(void *user, const char *data, int len)
{
    if (len > 0)
        stream_exframe_in_stream(static_cast<stream_extract_frameinfo *>(user), data, len);
    return 0;
}

// Also cleans up a half-built session for streams_kcp_create, where parts not made yet are still
// null. Both mutexes must already be initialised, which is why the earliest failures there clean
// up by hand.
void free_session(streams_kcp_sessioninfo *s)
{
    av_channel_buffer_check_delete(s->pjamcheck);
    zkcp_release(s->pkcp);
    stream_exframe_close(s->pframeinfo);
    delete outboxOf(s);
    pthread_mutex_destroy(&s->sendmutex);
    pthread_mutex_destroy(&s->mutexhandle);
    ssystem_free(s);
}

} // namespace

extern "C" {

streams_kcp_sessioninfo *streams_kcp_create(uint16_t ssessionid)
{
    auto *s = static_cast<streams_kcp_sessioninfo *>(ssystem_malloc(sizeof(streams_kcp_sessioninfo)));
    if (!s)
        return nullptr;
    // The zeroes let free_session tell which parts were never made.
    memset(s, 0, sizeof(*s));
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Recursive because streams_kcp_outdata runs the congestion check with the lock held, and the
    // callback registered with that check, streams_kcp_check_trafficjam, locks again.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    int rc = pthread_mutex_init(&s->mutexhandle, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) {
        ssystem_free(s);
        return nullptr;
    }
    if (pthread_mutex_init(&s->sendmutex, nullptr) != 0) {
        pthread_mutex_destroy(&s->mutexhandle);
        ssystem_free(s);
        return nullptr;
    }
    s->outbox = new (std::nothrow) Outbox;
    if (!s->outbox) {
        free_session(s);
        return nullptr;
    }

    // The engine's allocator is process-wide: set it once, never while other
    // sessions' threads allocate through it.
    static pthread_once_t allocatorOnce = PTHREAD_ONCE_INIT;
    pthread_once(&allocatorOnce, [] { zkcp_allocator(ssystem_malloc, ssystem_free); });
    // The session is the engine's user value; kcpudp_output gets it back as its last argument.
    s->pkcp = zkcp_create(ssessionid, s);
    if (!s->pkcp) {
        LUMV_LOGE("zkcp_create err\n");
        free_session(s);
        return nullptr;
    }
    zkcp_wndsize(s->pkcp, STREAMS_KCP_WND, STREAMS_KCP_WND);
    zkcp_setoutput(s->pkcp, kcpudp_output);
    zkcp_nodelay(s->pkcp, 1, STREAMS_KCP_INTERVAL, STREAMS_KCP_FASTRESEND, 1);
    // Has to follow zkcp_nodelay, which overwrites rx_minrto with a default of its own.
    s->pkcp->rx_minrto = STREAMS_KCP_MINRTO;

    s->pframeinfo = stream_exframe_open(STREAM_EXFRAME_DEFAULT_MAXLEN);
    if (!s->pframeinfo) {
        LUMV_LOGE("stream_exframe_open err\n");
        free_session(s);
        return nullptr;
    }
    s->pjamcheck = av_channel_buffer_check_create(s, streams_kcp_check_trafficjam);
    if (!s->pjamcheck) {
        LUMV_LOGE("av_channel_buffer_check_create err\n");
        free_session(s);
        return nullptr;
    }
    return s;
}

int streams_kcp_setparam(streams_kcp_sessioninfo *session, streams_kcp_outdata_cb callback, void *user)
{
    if (!session)
        return -1;
    SessionLock lock(session);
    session->poutdatacallback = callback;
    session->pusrdata = user;
    return 0;
}

int streams_kcp_set_receive_limits(streams_kcp_sessioninfo *session, uint32_t rcvwnd, uint32_t maxframelen)
{
    if (!session || rcvwnd == 0 || maxframelen == 0)
        return -1;
    SessionLock lock(session);
    // Set directly: the engine's own setting never goes below a full message.
    session->pkcp->rcv_wnd = rcvwnd;
    session->pframeinfo->maxframelen = maxframelen;
    return 0;
}

// Takes no lock, so no other thread may be using the session or enter it afterwards.
int streams_kcp_delete(streams_kcp_sessioninfo *session)
{
    if (session)
        free_session(session);
    return 0;
}

// Produces no output itself: acknowledgements wait in the engine for the next update, flush or
// sent frame. The engine's verdict is not passed on, so a rejected datagram also returns 0.
int streams_kcp_indata(streams_kcp_sessioninfo *session, const char *buf, int len)
{
    if (!session)
        return -1;
    SessionLock lock(session);
    zkcp_input(session->pkcp, buf, len);
    return 0;
}

int streams_kcp_update(streams_kcp_sessioninfo *session)
{
    if (!session)
        return -1;
    {
        // The inner scope ends the lock before send_outbox runs.
        SessionLock lock(session);
        zkcp_update(session->pkcp, engine_now(system_get_cur_msec_timestamp()));
        session->updateflag = 1;
    }
    send_outbox(session);
    return 0;
}

// Before the first update the engine has no clock, and zkcp_flush then returns without sending.
int streams_kcp_flush(streams_kcp_sessioninfo *session)
{
    if (!session)
        return -1;
    {
        SessionLock lock(session);
        zkcp_flush(session->pkcp);
    }
    send_outbox(session);
    return 0;
}

char *streams_kcp_get_onefragment_buffer(streams_kcp_sessioninfo *session, int *datalen)
{
    if (!session)
        return nullptr;
    SessionLock lock(session);
    stream_extract_frameinfo *fx = session->pframeinfo;
    // Complete messages are moved until a frame is ready, so a frame spanning
    // several messages does not wait for further wake-ups. A message that
    // claims more fragments than have arrived is still handed over in order:
    // the extractor cuts the byte stream itself, and a sender's last fragment
    // of a frame whose length is a multiple of the segment size claims one
    // fragment too many.
    while (!fx->pbuflist) {
        int r = zkcp_get_onefragmetdata_deal(session->pkcp, fx, streams_kcp_deal_onefragment_cb);
        // -2 means that the first message claims more segments than are queued. The whole queue is
        // then drained, and since r is still negative the loop ends.
        if (r == -2)
            zkcp_get_queueddata_deal(session->pkcp, fx, streams_kcp_deal_onefragment_cb);
        if (r < 0)
            break;
    }
    return stream_exframe_getdata_buf(fx, datalen);
}

// While a frame is still held in pbuflist, streams_kcp_get_onefragment_buffer moves no further
// data, so each frame has to be released before the next can be read.
int streams_kcp_releasedata_buffer(streams_kcp_sessioninfo *session)
{
    if (!session || !session->pframeinfo)
        return -1;
    SessionLock lock(session);
    return stream_exframe_releasedata_buf(session->pframeinfo);
}

int streams_kcp_outdata(streams_kcp_sessioninfo *session, uint8_t channel, uint8_t streamtype, uint8_t frametype,
                        const char *buf1, const char *buf2, const char *buf3, const char *buf4, int len1, int len2,
                        int len3, int len4)
{
    if (!session)
        return -1;
    const char *in[4] = {buf1, buf2, buf3, buf4};
    const int inlen[4] = {len1, len2, len3, len4};
    const char *bufs[5];
    int lens[5];
    // Slot 0 is kept for the frame header, which needs the total first. With buffers of 10 bytes,
    // null and 5 bytes, counts ends at 3 and total at 15.
    int counts = 1;
    long long total = 0;
    for (int i = 0; i < 4; ++i) {
        if (in[i] && inlen[i] > 0) {
            bufs[counts] = in[i];
            lens[counts] = inlen[i];
            total += inlen[i];
            ++counts;
        }
    }
    // The frame length travels in 32 bits and the engine counts in int.
    if (total > INT32_MAX - STREAM_FRAME_HEADER_LEN) {
        LUMV_LOGE("streams_kcp_outdata frame too long datalen = %lld\n", total);
        return 1;
    }
    const uint64_t now = system_get_cur_msec_timestamp();
    char header[STREAM_FRAME_HEADER_LEN];
    int headerlen = 0;
    {
        SessionLock lock(session);
        stream_exframe_get_header(session->pframeinfo, (uint32_t)total, header, sizeof(header), &headerlen);
        bufs[0] = header;
        lens[0] = headerlen;
        const int alldatalen = (int)total + headerlen;

        // A refused frame leaves before anything is queued, and the caller still gets 1.
        if (av_channel_buffer_check_in(session->pjamcheck, channel, streamtype, frametype, alldatalen) != 1)
            return 1;
        int ret = zkcp_send_ext(session->pkcp, bufs, lens, counts, alldatalen, now, STREAMS_KCP_SEND_BLOCK);
        if (ret != 0) {
            // The check had already accepted this frame, so it is told that the frame was not
            // queued.
            av_channel_buffer_check_in_lose(session->pjamcheck, channel, streamtype, frametype);
            LUMV_LOGE("zkcp_send_ext err ret = %d\n", ret);
        }
        // zkcp_flush does nothing until the engine was updated once, so the first frame sets the
        // clock itself instead of waiting for streams_kcp_update.
        if (!session->updateflag) {
            zkcp_update(session->pkcp, engine_now(now));
            session->updateflag = 1;
        }
        zkcp_flush(session->pkcp);
    }
    send_outbox(session);
    return 1;
}

int streams_kcp_check_trafficjam(void *user, int datalen, int printflag)
{
    auto *session = static_cast<streams_kcp_sessioninfo *>(user);
    if (!session || !session->pkcp)
        return -1;
    SessionLock lock(session);
    const uint32_t waiting = zkcp_waitsndlen(session->pkcp);
    const uint32_t budget = ssystem_get_channel_memlen();
    // Added in 64 bits so that the sum cannot wrap. Reaching the budget already refuses: 999000
    // waiting plus 1000 new bytes is too much for a budget of 1000000.
    if ((uint64_t)(datalen > 0 ? datalen : 0) + waiting >= budget) {
        if (printflag)
            LUMV_LOGE("streams_kcp_check_trafficjam over buffer streambufflen = %d waitsnddatalen = %d datalen = %d \n",
                      (int)budget, (int)waiting, datalen);
        return -2;
    }
    const uint64_t now = system_get_cur_msec_timestamp();
    // A clock below the age limit gives threshold 0, which no timestamp lies under, so nothing
    // counts as old.
    const uint64_t threshold = now >= STREAMS_KCP_JAM_AGE_MS ? now - STREAMS_KCP_JAM_AGE_MS : 0;
    if (zkcp_is_traffic_jam(session->pkcp, threshold)) {
        if (printflag)
            LUMV_LOGE("streams_kcp_check_trafficjam old timestamp frame\n");
        return 0;
    }
    return 1;
}

// Each output pointer may be null. The age threshold is worked out as in
// streams_kcp_check_trafficjam, so the flag shows the state that would refuse data there.
int streams_kcp_getbuffer_info(streams_kcp_sessioninfo *session, uint32_t *budget, uint32_t *waitlen, int *jamflag)
{
    if (!session || !session->pkcp)
        return -1;
    SessionLock lock(session);
    const uint64_t now = system_get_cur_msec_timestamp();
    const uint64_t threshold = now >= STREAMS_KCP_JAM_AGE_MS ? now - STREAMS_KCP_JAM_AGE_MS : 0;
    if (budget)
        *budget = ssystem_get_channel_memlen();
    if (waitlen)
        *waitlen = zkcp_waitsndlen(session->pkcp);
    if (jamflag)
        *jamflag = zkcp_is_traffic_jam(session->pkcp, threshold);
    return 0;
}

int streams_kcp_get_videoframerare_info(streams_kcp_sessioninfo *session,
                                        streams_service_run_client_channelinfo *array, int capacity, int *count,
                                        int clearflag)
{
    if (!session)
        return -1;
    SessionLock lock(session);
    return av_channel_buffer_check_get_videoframerare_info(session->pjamcheck, array, capacity, count, clearflag) < 0
               ? -1
               : 0;
}

} // extern "C"
