/*
 * Builds and opens the stream's frames and decides which payload bytes are encrypted. For sending,
 * ss_media_frame_prepare encrypts a prefix into a new buffer and points at the plain rest inside
 * the caller's buffers, which must therefore outlive the sending; ss_media_frame_release then
 * frees the prefix. For receiving, ss_frame_open reads the header, decrypts in place and cuts the
 * payload to its plain length. Both directions must use the same rules for the encrypted part.
 */
#include "ss_frame.h"

#include <string.h>

#include "ssystem_mem.h"

namespace {

void putLe32(uint8_t *p, uint32_t v)
{
    // Writing byte by byte works on any host byte order and at the unaligned offset 1 in the
    // headers. 300 is stored as 2c 01 00 00.
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

uint32_t getLe32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Bytes of a received media payload that the sender encrypted.
uint32_t mediaDecryptLen(const ss_frame_header *hdr, uint32_t avail)
{
    if (hdr->frametype == SS_MEDIA_FRAMETYPE_CMD)
        return hdr->unencryptionflag ? 0 : avail;
    // avail counts the sender's padding, unlike the plain length in ss_media_encrypt_len. A key
    // frame of 100 bytes arrives as 112, all of it encrypted; from 128 up the prefix is whole
    // blocks and has no padding.
    if (hdr->frametype == SS_MEDIA_FRAMETYPE_I)
        return avail < SS_IFRAME_ENCRYPT_LEN ? avail : SS_IFRAME_ENCRYPT_LEN;
    return 0;
}

} // namespace

extern "C" {

int ss_cmd_header_write(uint8_t hdr[SS_CMD_FRAME_HEADER_LEN], uint32_t length)
{
    hdr[0] = SS_FRAME_KIND_CMD;
    putLe32(hdr + 1, length);
    return SS_CMD_FRAME_HEADER_LEN;
}

int ss_media_header_write(uint8_t hdr[SS_MEDIA_FRAME_HEADER_LEN], uint32_t length, uint8_t channel,
                          uint8_t streamtype, uint8_t frametype, uint8_t unencryptionflag)
{
    hdr[0] = SS_FRAME_KIND_MEDIA;
    putLe32(hdr + 1, length);
    hdr[5] = channel;
    hdr[6] = streamtype;
    hdr[7] = frametype;
    hdr[8] = unencryptionflag;
    return SS_MEDIA_FRAME_HEADER_LEN;
}

int ss_frame_header_read(const uint8_t *frame, uint32_t size, ss_frame_header *hdr)
{
    if (!frame || !hdr || size < 1)
        return -1;
    // The media-only fields thus read 0 for a command frame.
    memset(hdr, 0, sizeof *hdr);
    hdr->kind = frame[0];
    if (hdr->kind == SS_FRAME_KIND_CMD) {
        if (size < SS_CMD_FRAME_HEADER_LEN)
            return -1;
        hdr->length = getLe32(frame + 1);
        hdr->headerlen = SS_CMD_FRAME_HEADER_LEN;
        return 0;
    }
    if (hdr->kind == SS_FRAME_KIND_MEDIA) {
        if (size < SS_MEDIA_FRAME_HEADER_LEN)
            return -1;
        hdr->length = getLe32(frame + 1);
        hdr->channel = frame[5];
        hdr->streamtype = frame[6];
        hdr->frametype = frame[7];
        hdr->unencryptionflag = frame[8];
        hdr->headerlen = SS_MEDIA_FRAME_HEADER_LEN;
        return 0;
    }
    return -2;
}

uint32_t ss_media_encrypt_len(uint8_t frametype, uint8_t unencryptionflag, uint32_t payloadlen)
{
    if (frametype == SS_MEDIA_FRAMETYPE_CMD)
        return unencryptionflag ? 0 : payloadlen;
    if (frametype == SS_MEDIA_FRAMETYPE_I)
        return payloadlen < SS_IFRAME_ENCRYPT_LEN ? payloadlen : SS_IFRAME_ENCRYPT_LEN;
    return 0;
}

int ss_media_frame_prepare(packet_aes_info *ctx, uint8_t channel, uint8_t streamtype, uint8_t frametype,
                           uint8_t unencryptionflag, uint8_t *const buf[2], const int len[2],
                           ss_media_frame_out *out)
{
    if (!buf || !len || !out)
        return -1;
    // Leaves enc NULL and the unused rest entries empty unless they are set below.
    memset(out, 0, sizeof *out);
    // Only non-empty buffers, packed to the front.
    uint8_t *b[4] = {nullptr, nullptr, nullptr, nullptr};
    // packet_aes_encrypt_ext looks at up to four entries and stops at a null one, so at least two
    // stay null here. For the same reason an empty first buffer must not leave a gap before the
    // second.
    int l[4] = {0, 0, 0, 0};
    int n = 0;
    uint32_t total = 0;
    for (int i = 0; i < 2; ++i) {
        if (buf[i] && len[i] > 0) {
            b[n] = buf[i];
            l[n] = len[i];
            total += uint32_t(len[i]);
            ++n;
        }
    }
    uint32_t enc = ctx ? ss_media_encrypt_len(frametype, unencryptionflag, total) : 0;
    if (enc) {
        out->enc = packet_aes_encrypt_ext(ctx, b, l, int(enc), &out->enclen);
        if (!out->enc)
            return -3;
    }
    // The plain rest starts behind the encrypted bytes.
    uint32_t skip = enc;
    // With lengths 100 and 500 and enc 128, the first buffer is dropped whole and 28 bytes of the
    // second are skipped, so rest[0] starts at its byte 28 with 472 left.
    for (int i = 0, r = 0; i < n; ++i) {
        uint32_t drop = skip < uint32_t(l[i]) ? skip : uint32_t(l[i]);
        skip -= drop;
        if (uint32_t(l[i]) > drop) {
            out->rest[r] = b[i] + drop;
            out->restlen[r] = l[i] - int(drop);
            ++r;
        }
    }
    // The header carries the plain total, not the padded size. A 20-byte command goes out as 32
    // encrypted bytes with length 20, and the receiver cuts the padding by it.
    ss_media_header_write(out->header, total, channel, streamtype, frametype, unencryptionflag);
    return 0;
}

void ss_media_frame_release(ss_media_frame_out *out)
{
    if (!out)
        return;
    // Only the prefix is owned here; rest points into the caller's buffers. Clearing enc keeps a
    // second release from freeing it twice.
    ssystem_free(out->enc);
    out->enc = nullptr;
    out->enclen = 0;
}

int ss_frame_open(packet_aes_info *ctx, uint8_t *frame, uint32_t size, ss_frame_header *hdr, uint8_t **payload,
                  uint32_t *payloadlen)
{
    if (!payload || !payloadlen || ss_frame_header_read(frame, size, hdr) != 0)
        return -1;
    uint8_t *p = frame + hdr->headerlen;
    uint32_t avail = size - hdr->headerlen;
    uint32_t dec = 0;
    // Command frames have no flag byte, so with a context their whole payload counts as encrypted.
    if (ctx)
        dec = hdr->kind == SS_FRAME_KIND_CMD ? avail : mediaDecryptLen(hdr, avail);
    // Without this, an empty command would skip decryption and could pass as a valid frame.
    if (ctx && hdr->kind == SS_FRAME_KIND_CMD && dec == 0)
        return -2;
    // Refuses a part that is not whole blocks. The frame is changed from here on, even if the
    // length check below fails, so the same frame must not be opened twice.
    if (dec && packet_aes_decrypt_inplace(ctx, p, int(dec)) != 0)
        return -2;
    // The length comes from the peer: never deliver more than arrived.
    if (hdr->length > avail)
        return -3;
    *payload = p;
    *payloadlen = hdr->length;
    return 0;
}

} // extern "C"
