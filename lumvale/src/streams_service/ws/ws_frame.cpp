/*
 * Parses incoming WebSocket bytes, cut at any point, and hands whole messages and control frames
 * to the callback. Input enters through wsframe_wrap_in_stream; parse then alternates take_header
 * and take_payload, and frame_done delivers or gathers the result. Frame fields are reset after
 * each frame, while message fields last until the final fragment, so control frames may come in
 * between. When one input holds too many frames the rest is kept in pending, and the caller goes
 * on with wsframe_wrap_continue. Payloads may be unmasked in place, so the input buffer is
 * modified.
 */
#include "ws_frame.h"

#include <string.h>

#include "lumv_log.h"
#include "ssystem_mem.h"
#include "stream_extract_frame.h"

namespace {

// Also true for the reserved opcodes above WS_PONG_FRAME; where only close, ping and pong are
// meant, is_known has to be tested as well.
bool is_control(int opcode)
{
    return opcode >= WS_CLOSING_FRAME;
}

bool is_known(int opcode)
{
    return opcode <= WS_BINARY_FRAME || (opcode >= WS_CLOSING_FRAME && opcode <= WS_PONG_FRAME);
}

// Makes the parser expect a new header, of which the first 2 bytes tell how long the rest is. The
// message fields are left alone, since a fragmented message spans several frames.
void reset_frame(wsframe_wrapinfo *info)
{
    info->frametype = 0;
    info->finflag = 0;
    info->getframeheaderflag = 0;
    info->addextheaderflag = 0;
    info->frameheaderoffset = 0;
    info->frameheaderneedlen = 2;
    info->maskflag = 0;
    info->framelen = 0;
    info->framerestlen = 0;
    info->pdealdatabuf = nullptr;
    info->writeoffset = 0;
}

void reset_message(wsframe_wrapinfo *info)
{
    ssystem_free(info->pmsgbuf);
    info->pmsgbuf = nullptr;
    info->msgtype = 0;
    info->msglen = 0;
    info->msgcap = 0;
}

// Leaves the close code in info for the caller; the parser itself sends nothing.
int refuse(wsframe_wrapinfo *info, uint16_t code, const char *why, uint64_t len)
{
    LUMV_LOGW("frame refused %s framelen = %llu\n", why, (unsigned long long)len);
    info->closecode = code;
    return WSFRAME_REFUSED;
}

// Unmasks n payload bytes that start `done` bytes into the frame.
void unmask(const wsframe_wrapinfo *info, uint8_t *p, uint32_t n, uint32_t done)
{
    if (!info->maskflag)
        return;
    // The key position follows the frame, not the input piece: if 5 bytes came earlier, the next
    // byte uses key index 5 & 3 = 1.
    for (uint32_t i = 0; i < n; ++i)
        p[i] ^= info->maskingkey[(done + i) & 3];
}

// The header is complete: reads length and mask and checks the frame
// against the message being assembled.
int header_done(wsframe_wrapinfo *info)
{
    const uint8_t *h = info->frameheader;
    const int code = h[1] & 0x7F;
    uint64_t len = (uint64_t)code;
    int at = 2;
    // Code 126 means a 16-bit length and 127 a 64-bit one, high byte first: 126 followed by 0x01
    // 0x2C is 300, and the mask key then starts at byte 4.
    if (code == 126) {
        len = (uint64_t)h[2] << 8 | h[3];
        at = 4;
    } else if (code == 127) {
        len = 0;
        for (int i = 0; i < 8; ++i)
            len = len << 8 | h[2 + i];
        at = 10;
    }
    if (info->maskflag)
        memcpy(info->maskingkey, h + at, 4);
    // The top bit marks the final fragment and the low four bits are the opcode: 0x81 is a
    // complete text frame.
    info->finflag = (uint8_t)(h[0] >> 7);
    info->frametype = (uint8_t)(h[0] & 0x0F);
    const int op = info->frametype;

    // No extension is ever agreed, so no reserved bit may be set.
    if (h[0] & 0x70)
        return refuse(info, WS_CLOSE_PROTOCOL_ERROR, "reserved bits set", len);
    if (info->maskrule == WS_MASK_REQUIRED && !info->maskflag)
        return refuse(info, WS_CLOSE_PROTOCOL_ERROR, "unmasked frame from a client", len);
    if (info->maskrule == WS_MASK_FORBIDDEN && info->maskflag)
        return refuse(info, WS_CLOSE_PROTOCOL_ERROR, "masked frame from a server", len);

    // Control frames may not be fragmented or long. Reserved control opcodes are exempt here;
    // their payload is read and dropped later.
    if (is_control(op) && is_known(op) && (!info->finflag || len > WS_CONTROL_MAX))
        return refuse(info, WS_CLOSE_PROTOCOL_ERROR, "control frame", len);
    // Tested on the 64-bit length, so the casts to 32 bits below lose nothing.
    if (len > info->maxframelen) {
        LUMV_LOGW("frame over datalen framelen = %llu\n", (unsigned long long)len);
        info->closecode = WS_CLOSE_TOO_BIG;
        return WSFRAME_REFUSED;
    }
    // A nonzero msgtype means a message is being assembled: a continuation needs one, and a new
    // text or binary frame must not find one.
    if (op == WS_TEXT_CONTINUEFRAME && info->msgtype == 0)
        return refuse(info, WS_CLOSE_PROTOCOL_ERROR, "continuation without a message", len);
    if ((op == WS_TEXT_FRAME || op == WS_BINARY_FRAME) && info->msgtype != 0)
        return refuse(info, WS_CLOSE_PROTOCOL_ERROR, "new message inside a fragmented one", len);
    // The limit holds for the whole message, not just for each fragment. Control frames between
    // fragments do not count towards it.
    if (op <= WS_BINARY_FRAME && (uint64_t)info->msglen + len > info->maxframelen)
        return refuse(info, WS_CLOSE_TOO_BIG, "message over datalen", (uint64_t)info->msglen + len);
    info->framelen = (uint32_t)len;
    info->framerestlen = (uint32_t)len;
    info->getframeheaderflag = 1;
    return WSFRAME_DONE;
}

// Collects header bytes from data; returns the bytes taken, or a negative
// result when the header is refused.
int take_header(wsframe_wrapinfo *info, const uint8_t *data, uint32_t len, uint32_t *used)
{
    *used = 0;
    while (!info->getframeheaderflag && *used < len) {
        uint32_t need = info->frameheaderneedlen - info->frameheaderoffset;
        uint32_t n = len - *used < need ? len - *used : need;
        memcpy(info->frameheader + info->frameheaderoffset, data + *used, n);
        info->frameheaderoffset += n;
        *used += n;
        // Input ran out inside the header. The bytes so far stay in frameheader, and parse sees
        // from getframeheaderflag that the header is not complete.
        if (info->frameheaderoffset < info->frameheaderneedlen)
            return WSFRAME_DONE;
        if (!info->addextheaderflag) {
            const int code = info->frameheader[1] & 0x7F;
            info->maskflag = (uint8_t)(info->frameheader[1] >> 7);
            // A second byte of 0xFE has the mask bit and code 126: 2 length bytes and 4 key bytes
            // follow, 8 header bytes in all. With nothing to follow, the header is finished at
            // once.
            uint32_t ext = (code == 126 ? 2u : code == 127 ? 8u : 0u) + (info->maskflag ? 4u : 0u);
            info->addextheaderflag = 1;
            info->frameheaderneedlen = 2 + ext;
            if (ext > 0)
                continue;
        }
        int r = header_done(info);
        if (r != WSFRAME_DONE)
            return r;
    }
    return WSFRAME_DONE;
}

// Room in the message buffer for the current data frame. The buffer at
// least doubles when it grows, so a message of many small fragments costs
// linear time, not a copy of the whole message per fragment; it never
// exceeds the message limit.
int reserve_message(wsframe_wrapinfo *info)
{
    const uint32_t need = info->msglen + info->framelen;
    if (need <= info->msgcap && info->pmsgbuf)
        return WSFRAME_DONE;
    // With 256 bytes reserved, 200 used and a frame of 100, need is 300 and cap becomes 512; under
    // a limit of 400 it would be 400. header_done has already made sure that need is within the
    // limit.
    uint64_t cap = info->msgcap ? (uint64_t)info->msgcap * 2 : 256;
    if (cap < need)
        cap = need;
    if (cap > info->maxframelen)
        cap = info->maxframelen > need ? info->maxframelen : need;
    auto *buf = static_cast<uint8_t *>(ssystem_malloc(cap ? (size_t)cap : 1));
    if (!buf)
        return WSFRAME_NO_MEMORY;
    if (info->pmsgbuf)
        memcpy(buf, info->pmsgbuf, info->msglen);
    ssystem_free(info->pmsgbuf);
    info->pmsgbuf = buf;
    info->msgcap = (uint32_t)cap;
    return WSFRAME_DONE;
}

// A frame's payload of n bytes is complete at p (unmasked). Control frames
// and whole messages that lay in one input go to the callback from where they
// are; fragments gather in the message buffer, which the last one delivers.
int frame_done(wsframe_wrapinfo *info, uint8_t *p, uint32_t n, bool inbuffer)
{
    const int op = info->frametype;
    const bool fin = info->finflag != 0;
    // Opcode and final bit are copied first because this clears them. After it the parser is ready
    // for the next header, whichever way this function returns.
    reset_frame(info);
    if (!is_known(op)) {
        LUMV_LOGW("ws_client_deal_onewsframe frameType = %d datalen = %u\n", op, n);
        return WSFRAME_DONE;
    }
    // Here the payload lies in the input or in ctrlbuf, so there is no message buffer to hand over
    // or free.
    if (is_control(op) || !inbuffer) {
        if (op == WS_TEXT_FRAME && !ws_utf8_valid(p, n))
            return refuse(info, WS_CLOSE_INVALID_DATA, "text not UTF-8", n);
        return info->pcallback(info, info->puserdata, p, n, op) < 0 ? WSFRAME_STOPPED : WSFRAME_DONE;
    }
    // Only the first frame sets the type; continuations carry opcode 0 and must not overwrite it.
    if (info->msgtype == 0)
        info->msgtype = (uint8_t)op;
    if (!fin)
        return WSFRAME_DONE;
    const int type = info->msgtype;
    uint8_t *msg = info->pmsgbuf;
    const uint32_t len = info->msglen;
    // Detached first, so that reset_message does not free the bytes about to be delivered, and the
    // message state is already clear when the callback runs.
    info->pmsgbuf = nullptr;
    reset_message(info);
    // Checked on the joined message, because a character may be split between two fragments.
    if (type == WS_TEXT_FRAME && !ws_utf8_valid(msg, len)) {
        ssystem_free(msg);
        return refuse(info, WS_CLOSE_INVALID_DATA, "text not UTF-8", len);
    }
    int r = info->pcallback(info, info->puserdata, msg, len, type);
    // The callback only borrows the message and must copy what it wants to keep.
    ssystem_free(msg);
    return r < 0 ? WSFRAME_STOPPED : WSFRAME_DONE;
}

// Takes payload bytes of the current frame from data; *used tells how many.
int take_payload(wsframe_wrapinfo *info, uint8_t *data, uint32_t len, uint32_t *used)
{
    const int op = info->frametype;
    const bool data_frame = is_known(op) && !is_control(op);
    const uint32_t n = len < info->framerestlen ? len : info->framerestlen;
    *used = n;
    const bool whole = info->writeoffset == 0 && n == info->framelen;
    // Nothing needs copying when the whole frame is in this input, unless it is a data frame that
    // belongs to a fragmented message.
    if (whole && (!data_frame || (info->msgtype == 0 && info->finflag))) {
        unmask(info, data, n, 0);
        return frame_done(info, data, n, false);
    }
    uint8_t *dst = nullptr;
    if (data_frame) {
        // Room for the entire frame is made with its first piece, so later pieces only need the
        // offset.
        if (info->writeoffset == 0) {
            int r = reserve_message(info);
            if (r != WSFRAME_DONE)
                return r;
        }
        dst = info->pmsgbuf + info->msglen;
    } else if (info->framelen <= WS_CONTROL_MAX) {
        dst = info->ctrlbuf; // a reserved opcode's payload is read here too, then dropped
    }
    // With no destination, as for a reserved opcode's payload above WS_CONTROL_MAX, the bytes are
    // only counted and skipped.
    if (dst) {
        memcpy(dst + info->writeoffset, data, n);
        unmask(info, dst + info->writeoffset, n, info->writeoffset);
    }
    info->pdealdatabuf = dst;
    info->writeoffset += n;
    info->framerestlen -= n;
    if (info->framerestlen > 0)
        return WSFRAME_DONE;
    const uint32_t total = info->writeoffset;
    // Raised only once the frame is complete; until then writeoffset alone marks the progress
    // behind msglen.
    if (data_frame)
        info->msglen += total;
    return frame_done(info, dst, total, data_frame);
}

// Parses up to WS_FRAMES_PER_INPUT frames of data; *used tells how far.
int parse(wsframe_wrapinfo *info, uint8_t *data, uint32_t len, uint32_t *used)
{
    uint32_t pos = 0;
    int frames = 0;
    int r = WSFRAME_DONE;
    while (pos < len) {
        // Parsing stops only between frames, and only while input remains, so WSFRAME_HELD always
        // leaves at least one byte over.
        if (frames >= WS_FRAMES_PER_INPUT && !info->getframeheaderflag && info->frameheaderoffset == 0) {
            r = WSFRAME_HELD;
            break;
        }
        uint32_t n = 0;
        if (!info->getframeheaderflag) {
            r = take_header(info, data + pos, len - pos, &n);
            pos += n;
            if (r != WSFRAME_DONE || !info->getframeheaderflag)
                break;
            // An empty frame goes straight to take_payload: if the input ends with its header, the
            // loop would stop and the frame would wait for bytes that belong to the next one.
            if (info->framelen > 0)
                continue;
        }
        r = take_payload(info, data + pos, len - pos, &n);
        pos += n;
        if (r != WSFRAME_DONE)
            break;
        // frame_done has cleared the flag if the frame was finished; a partly read frame is not
        // counted.
        if (!info->getframeheaderflag)
            ++frames;
    }
    *used = pos;
    return r;
}

} // namespace

extern "C" {

wsframe_wrapinfo *wsframe_wrap_create(uint32_t maxframelen, wsframe_callback_t cb, void *puserdata)
{
    if (!cb)
        return nullptr;
    auto *info = static_cast<wsframe_wrapinfo *>(ssystem_malloc(sizeof(wsframe_wrapinfo)));
    if (!info)
        return nullptr;
    memset(info, 0, sizeof *info);
    // 0 means the extractor's maximum, never "no limit": a peer's length
    // alone must not decide how much is allocated.
    info->maxframelen = maxframelen ? maxframelen : STREAM_EXFRAME_DEFAULT_MAXLEN;
    info->pcallback = cb;
    info->puserdata = puserdata;
    // Needed after the memset because frameheaderneedlen has to start at 2.
    reset_frame(info);
    return info;
}

void wsframe_wrap_delete(wsframe_wrapinfo *info)
{
    if (!info)
        return;
    reset_message(info);
    ssystem_free(info->pending);
    ssystem_free(info);
}

void wsframe_wrap_set_mask_rule(wsframe_wrapinfo *info, int rule)
{
    // Read when a header is completed, so a change applies from the next completed header on.
    if (info)
        info->maskrule = (uint8_t)rule;
}

int ws_utf8_valid(const uint8_t *p, uint32_t len)
{
    uint32_t i = 0;
    while (i < len) {
        const uint8_t c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        uint32_t n;
        uint32_t cp;
        // 0xC0 and 0xC1 could only start overlong forms, and bytes above 0xF4 would pass 0x10FFFF.
        // Example: E2 82 AC has n = 2 and yields cp 0x20AC.
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            cp = c & 0x07;
        } else {
            return 0;
        }
        // The lead byte and its n followers must all be there, so text cut inside a character is
        // invalid.
        if (len - i <= n)
            return 0;
        for (uint32_t k = 1; k <= n; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return 0;
            cp = cp << 6 | (p[i + k] & 0x3F);
        }
        // Refuses overlong forms and surrogates: E0 80 80 decodes to 0, below 0x800, and ED A0 80
        // to 0xD800.
        if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
            return 0;
        i += n + 1;
    }
    return 1;
}

int wsframe_wrap_has_pending(const wsframe_wrapinfo *info)
{
    return info && info->pending && info->pendingoff < info->pendinglen;
}

int wsframe_wrap_continue(wsframe_wrapinfo *info)
{
    if (!info)
        return WSFRAME_BADARG;
    if (!wsframe_wrap_has_pending(info))
        return WSFRAME_DONE;
    uint32_t used = 0;
    int r = parse(info, info->pending + info->pendingoff, info->pendinglen - info->pendingoff, &used);
    info->pendingoff += used;
    // The buffer is kept only while frames still wait. After a refusal, a stop or lack of memory
    // the unread rest is dropped with it.
    if (r != WSFRAME_HELD || info->pendingoff >= info->pendinglen) {
        ssystem_free(info->pending);
        info->pending = nullptr;
        info->pendinglen = info->pendingoff = 0;
    }
    return r;
}

int wsframe_wrap_in_stream(wsframe_wrapinfo *info, uint8_t *data, uint32_t len)
{
    if (!info || (!data && len > 0))
        return WSFRAME_BADARG;
    if (wsframe_wrap_has_pending(info)) {
        // Order is kept: new input goes behind what waits.
        const uint32_t rest = info->pendinglen - info->pendingoff;
        // With 300 bytes waiting and 200 new ones, a 500-byte buffer replaces the old one, and
        // parsing goes on from its start.
        auto *buf = static_cast<uint8_t *>(ssystem_malloc((size_t)rest + len));
        if (!buf)
            return WSFRAME_NO_MEMORY;
        memcpy(buf, info->pending + info->pendingoff, rest);
        memcpy(buf + rest, data, len);
        ssystem_free(info->pending);
        info->pending = buf;
        info->pendinglen = rest + len;
        info->pendingoff = 0;
        return wsframe_wrap_continue(info);
    }
    uint32_t used = 0;
    int r = parse(info, data, len, &used);
    if (r == WSFRAME_HELD) {
        const uint32_t rest = len - used;
        // The input belongs to the caller and may be gone after the return, so the unread rest is
        // copied.
        info->pending = static_cast<uint8_t *>(ssystem_malloc(rest));
        if (!info->pending)
            return WSFRAME_NO_MEMORY;
        memcpy(info->pending, data + used, rest);
        info->pendinglen = rest;
        info->pendingoff = 0;
    }
    return r;
}

} // extern "C"
