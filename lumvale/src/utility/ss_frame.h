#pragma once
// Service frames inside the framed stream: command frames (one JSON control
// message) and media frames, and which part of them is encrypted once a
// connection has a packet-encryption context. All fields are little-endian.
#include <stdint.h>

#include "packet_aes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SS_FRAME_KIND_CMD 1
#define SS_FRAME_KIND_MEDIA 2
#define SS_CMD_FRAME_HEADER_LEN 5
#define SS_MEDIA_FRAME_HEADER_LEN 9
/* Frame types whose payload may be encrypted: key frames (first bytes only)
   and commands carried as media frames (whole). */
#define SS_MEDIA_FRAMETYPE_I 1
#define SS_MEDIA_FRAMETYPE_CMD 6
#define SS_IFRAME_ENCRYPT_LEN 128

typedef struct ss_frame_header {
    uint8_t kind;        /* SS_FRAME_KIND_CMD or SS_FRAME_KIND_MEDIA */
    uint32_t length;     /* payload length before encryption */
    uint8_t channel;     /* media only */
    uint8_t streamtype;  /* media only */
    uint8_t frametype;   /* media only */
    uint8_t unencryptionflag; /* media only */
    uint32_t headerlen;  /* 5 or 9 */
} ss_frame_header;

/* Each writes its header and returns its length. */
int ss_cmd_header_write(uint8_t hdr[SS_CMD_FRAME_HEADER_LEN], uint32_t length);
int ss_media_header_write(uint8_t hdr[SS_MEDIA_FRAME_HEADER_LEN], uint32_t length, uint8_t channel,
                          uint8_t streamtype, uint8_t frametype, uint8_t unencryptionflag);

/* Reads the header of a received frame of size bytes. 0; -1 too short; -2
   unknown kind. */
int ss_frame_header_read(const uint8_t *frame, uint32_t size, ss_frame_header *hdr);

/* Plain bytes of a media payload of payloadlen bytes that are encrypted when
   a key exists: the whole payload of a command frame type unless
   unencryptionflag is set, the first 128 bytes of a key frame, else none. */
uint32_t ss_media_encrypt_len(uint8_t frametype, uint8_t unencryptionflag, uint32_t payloadlen);

/* A media frame ready to send: header, encrypted prefix (from ssystem_malloc,
   NULL when nothing is encrypted), then the plain rest of up to two buffers. */
typedef struct ss_media_frame_out {
    uint8_t header[SS_MEDIA_FRAME_HEADER_LEN];
    uint8_t *enc;
    int enclen;
    uint8_t *rest[2];
    int restlen[2];
} ss_media_frame_out;

/* Builds the frame from buf[0..1] (a NULL buffer or a length <= 0 counts as
   empty). ctx NULL sends everything plain. 0, or -3 when encryption failed. */
int ss_media_frame_prepare(packet_aes_info *ctx, uint8_t channel, uint8_t streamtype, uint8_t frametype,
                           uint8_t unencryptionflag, uint8_t *const buf[2], const int len[2],
                           ss_media_frame_out *out);
void ss_media_frame_release(ss_media_frame_out *out);

/* Checks a received frame and, with ctx, decrypts its encrypted part in place.
   On success *payload points into the frame and *payloadlen is the header's
   length (padding cut off). 0; -1 bad header; -2 encrypted part not whole
   blocks ("decrypt err"); -3 length field beyond the received payload. */
int ss_frame_open(packet_aes_info *ctx, uint8_t *frame, uint32_t size, ss_frame_header *hdr, uint8_t **payload,
                  uint32_t *payloadlen);

#ifdef __cplusplus
}
#endif
