/*
 * Turns arbitrarily split input into complete frames held on a queue. stream_exframe_in_stream
 * walks through marker, length and body and keeps its position in the extractor, so the next input
 * resumes where the last one stopped. A frame that lies whole in one input is copied to the queue;
 * one that spans inputs is gathered in pdealdatabuf, and that buffer itself is queued. The
 * consumer alternates stream_exframe_getdata_buf and stream_exframe_releasedata_buf until the
 * queue is empty. Nothing here locks, so calls on one extractor must not overlap.
 */
#include "stream_extract_frame.h"

#include <string.h>

#include "lumv_log.h"
#include "ssystem_mem.h"

namespace {

// Goes back to the marker search but leaves the marker, the length limit and the queue alone.
// pdealdatabuf is forgotten, not freed, so its buffer must already have been handed to
// queue_owned.
void clear_frame_state(stream_extract_frameinfo *info)
{
    info->findheaderflag = 0;
    info->findheaderoffset = 0;
    info->frameheaderoffset = 0;
    memset(info->findframestr, 0, sizeof(info->findframestr));
    info->findframeflag = 0;
    info->framelen = 0;
    info->framerestlen = 0;
    info->pdealdatabuf = nullptr;
    info->writeoffset = 0;
}

// Takes ownership of `buf` (a frame of `len` bytes) and appends it to the queue.
void queue_owned(stream_extract_frameinfo *info, char *buf, uint32_t len)
{
    auto *fi = static_cast<streams_frame_datainfo *>(ssystem_malloc(sizeof(streams_frame_datainfo)));
    if (!fi) {
        LUMV_LOGE("ssystem_malloc err\n");
        // buf is freed on failure too, so the caller must not touch it after this call, whatever
        // the outcome.
        ssystem_free(buf);
        return;
    }
    fi->pdatabuf = buf;
    fi->datalen = (int)len;
    list_node *n = list_insert_end(info->pbuflist, fi);
    if (!n) {
        LUMV_LOGE("list_create  list_insert_end err\n");
        ssystem_free(buf);
        ssystem_free(fi);
        return;
    }
    // Only a node added to an empty queue becomes the head, which keeps the oldest frame in front.
    if (!info->pbuflist)
        info->pbuflist = n;
}

void queue_copy(stream_extract_frameinfo *info, const char *data, uint32_t len)
{
    // One spare byte so that an empty frame still gets a buffer of its own.
    char *buf = static_cast<char *>(ssystem_malloc((size_t)len + 1));
    if (!buf) {
        LUMV_LOGE("ssystem_malloc err\n");
        return;
    }
    if (len > 0)
        memcpy(buf, data, len);
    queue_owned(info, buf, len);
}

// memchr looks only at starts where the whole needle still fits: 12 bytes and a 10-byte needle
// leave 3 of them. After a false start the search moves on by one byte, so overlapping candidates
// are tried.
const char *find_marker(const char *hay, int haylen, const char *needle, int needlelen)
{
    const char *end = hay + haylen;
    const char *p = hay;
    while (end - p >= needlelen) {
        p = static_cast<const char *>(memchr(p, needle[0], (size_t)(end - p - needlelen + 1)));
        if (!p)
            return nullptr;
        if (memcmp(p, needle, (size_t)needlelen) == 0)
            return p;
        ++p;
    }
    return nullptr;
}

// Longest proper prefix of the marker that ends the input.
int marker_prefix_at_end(const char *data, int len, const char *marker, int markerlen)
{
    // A whole marker is find_marker's business, so at most markerlen - 1 bytes count: 9 for a
    // 10-byte marker, or 4 if the input has only 4.
    int k = markerlen - 1 < len ? markerlen - 1 : len;
    for (; k > 0; --k)
        if (memcmp(data + len - k, marker, (size_t)k) == 0)
            return k;
    return 0;
}

} // namespace

extern "C" {

stream_extract_frameinfo *stream_exframe_open(uint32_t maxframelen)
{
    auto *info = static_cast<stream_extract_frameinfo *>(ssystem_malloc(sizeof(stream_extract_frameinfo)));
    if (!info)
        return nullptr;
    memset(info, 0, sizeof(*info));
    memcpy(info->header, STREAM_FRAME_MARKER, STREAM_FRAME_MARKER_LEN);
    info->headerlen = STREAM_FRAME_MARKER_LEN;
    info->maxframelen = maxframelen ? maxframelen : STREAM_EXFRAME_DEFAULT_MAXLEN;
    return info;
}

int stream_exframe_close(stream_extract_frameinfo *info)
{
    if (!info)
        return 0;
    while (stream_exframe_releasedata_buf(info) == 0) {
    }
    // A half-received frame is not on the queue yet, so the loop above does not reach it.
    ssystem_free(info->pdealdatabuf);
    ssystem_free(info);
    return 0;
}

int stream_exframe_set_header(stream_extract_frameinfo *info, const char *header, int headerlen)
{
    if (!info || !header || headerlen <= 0 || headerlen > STREAM_EXFRAME_HEADER_MAX)
        return -1;
    memcpy(info->header, header, (size_t)headerlen);
    info->headerlen = headerlen;
    // The count refers to bytes of the old marker. A frame whose marker was already found keeps
    // its state and is read to its end.
    info->findheaderoffset = 0;
    return 0;
}

int stream_exframe_get_header(const stream_extract_frameinfo *info, uint32_t framelen, char *out, int outsize,
                              int *outlen)
{
    if (!info || !out || outsize < info->headerlen + 4)
        return -1;
    memcpy(out, info->header, (size_t)info->headerlen);
    unsigned char *l = reinterpret_cast<unsigned char *>(out + info->headerlen);
    for (int i = 0; i < 4; ++i)
        l[i] = (unsigned char)((framelen >> (8 * i)) & 0xff);
    if (outlen)
        *outlen = info->headerlen + 4;
    return 0;
}

// The statuses are all negative, even after success, and one input can complete several frames
// before it ends inside another. Callers therefore have to look at the queue after a call instead
// of judging by the status.
int stream_exframe_in_stream(stream_extract_frameinfo *info, const char *data, int datalen)
{
    if (!info || !data || datalen <= 0)
        return STREAM_EXFRAME_BADARG;
    const int n = datalen;
    const int hl = info->headerlen;
    int p = 0;

    // While a body is open, input is taken as body without looking for markers. With 100 bytes
    // outstanding, an input of 60 leaves 40; one of 130 completes the frame and leaves p at 100
    // for the search below.
    if (info->pdealdatabuf) {
        if ((uint32_t)n < info->framerestlen) {
            memcpy(info->pdealdatabuf + info->writeoffset, data, (size_t)n);
            info->writeoffset += (uint32_t)n;
            info->framerestlen -= (uint32_t)n;
            return STREAM_EXFRAME_IN_BODY_PENDING;
        }
        uint32_t rest = info->framerestlen;
        memcpy(info->pdealdatabuf + info->writeoffset, data, rest);
        // Queue first: clearing resets the pointer and the length passed on here.
        queue_owned(info, info->pdealdatabuf, info->framelen);
        clear_frame_state(info);
        if (rest == (uint32_t)n)
            return STREAM_EXFRAME_BODY_DONE_AT_END;
        p = (int)rest;
    }

    // Every pass either returns or consumes a marker and a length, so the loop
    // ends; all frames of the input are taken, however many there are.
    for (;;) {
        if (!info->findheaderflag) {
            if (info->findheaderoffset >= hl)
                info->findheaderoffset = 0;
            int k = info->findheaderoffset;
            if (k > 0) {
                // With 4 of 10 marker bytes seen earlier, this input must begin with the other 6;
                // if it does not, the search restarts at p.
                int missing = hl - k;
                int rest = n - p;
                if (rest >= missing) {
                    if (memcmp(data + p, info->header + k, (size_t)missing) == 0) {
                        info->findheaderflag = 1;
                        p += missing;
                    }
                    info->findheaderoffset = 0;
                } else {
                    int rv;
                    if (memcmp(data + p, info->header + k, (size_t)rest) == 0) {
                        info->findheaderoffset = (uint8_t)(k + rest);
                        rv = -3;
                    } else {
                        // The partial marker was garbage; the input may still end
                        // with the start of a real one.
                        info->findheaderoffset = (uint8_t)marker_prefix_at_end(data + p, rest, info->header, hl);
                        rv = -2;
                    }
                    LUMV_LOG_LATCHED(LUMV_LOG_LEVEL_WARN, info, "rvalue datalen", "rvalue %d datalen = %d offset = %d \n",
                                     rv, n, p);
                    return STREAM_EXFRAME_NO_MARKER;
                }
            }
            if (!info->findheaderflag) {
                const char *m = find_marker(data + p, n - p, info->header, hl);
                if (!m) {
                    info->findheaderoffset = (uint8_t)marker_prefix_at_end(data + p, n - p, info->header, hl);
                    LUMV_LOG_LATCHED(LUMV_LOG_LEVEL_WARN, info, "rvalue datalen", "rvalue %d datalen = %d offset = %d \n",
                                     -4, n, p);
                    return STREAM_EXFRAME_NO_MARKER;
                }
                info->findheaderflag = 1;
                p = (int)(m - data) + hl;
            }
            // findheaderflag stays set, so the next input starts directly with the length.
            if (p == n)
                return STREAM_EXFRAME_END_AFTER_MARKER;
        }

        if (!info->findframeflag) {
            // The length can be split as well: with 1 byte kept from the previous input, 3 are
            // taken here.
            int take = 4 - info->frameheaderoffset;
            if (take > n - p)
                take = n - p;
            memcpy(info->findframestr + info->frameheaderoffset, data + p, (size_t)take);
            info->frameheaderoffset = (uint8_t)(info->frameheaderoffset + take);
            p += take;
            if (info->frameheaderoffset < 4)
                return STREAM_EXFRAME_END_IN_LENGTH;
            // Read as unsigned, so a byte of 0x80 or more is not sign-extended into the higher
            // ones.
            const unsigned char *l = reinterpret_cast<const unsigned char *>(info->findframestr);
            info->framelen = (uint32_t)l[0] | ((uint32_t)l[1] << 8) | ((uint32_t)l[2] << 16) | ((uint32_t)l[3] << 24);
            info->findframeflag = 1;
            if (info->maxframelen && info->framelen > info->maxframelen) {
                LUMV_LOG_LATCHED(LUMV_LOG_LEVEL_WARN, info, "frame over datalen", "frame over datalen framelen = %d\n",
                                 (int)info->framelen);
                // Only the marker and the length are dropped. The refused body is not skipped by
                // its length but searched for the next marker like garbage.
                clear_frame_state(info);
                if (p == n)
                    return STREAM_EXFRAME_END_AFTER_LENGTH;
                continue;
            }
            // An empty frame needs no further input, so it falls through and is queued at once.
            if (p == n && info->framelen > 0)
                return STREAM_EXFRAME_END_AFTER_LENGTH;
        }

        uint32_t rest = (uint32_t)(n - p);
        if (rest >= info->framelen) {
            queue_copy(info, data + p, info->framelen);
            p += (int)info->framelen;
            clear_frame_state(info);
            if (p == n)
                return STREAM_EXFRAME_END_AFTER_FRAME;
            continue;
        }
        // Sized for the whole frame although only rest bytes are here: of 1000 bytes with 300
        // present, writeoffset becomes 300 and framerestlen 700.
        char *buf = static_cast<char *>(ssystem_malloc(info->framelen));
        if (!buf) {
            // The rest of this input is given up, and the next one starts with a marker search.
            clear_frame_state(info);
            LUMV_LOGW("malloc no system memory Error\n");
            return STREAM_EXFRAME_NO_MEMORY;
        }
        memcpy(buf, data + p, rest);
        info->pdealdatabuf = buf;
        info->writeoffset = rest;
        info->framerestlen = info->framelen - rest;
        return STREAM_EXFRAME_END_IN_BODY;
    }
}

// The pointer still belongs to the queue and is valid until the frame is released; repeated calls
// return the same frame.
char *stream_exframe_getdata_buf(stream_extract_frameinfo *info, int *datalen)
{
    if (!info || !info->pbuflist)
        return nullptr;
    auto *fi = static_cast<streams_frame_datainfo *>(info->pbuflist->data);
    if (datalen)
        *datalen = fi->datalen;
    return fi->pdatabuf;
}

int stream_exframe_releasedata_buf(stream_extract_frameinfo *info)
{
    if (!info || !info->pbuflist)
        return -1;
    auto *fi = static_cast<streams_frame_datainfo *>(info->pbuflist->data);
    list_remove(&info->pbuflist, info->pbuflist);
    ssystem_free(fi->pdatabuf);
    ssystem_free(fi);
    return 0;
}

} // extern "C"
