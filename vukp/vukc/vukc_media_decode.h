#pragma once
// Media headers in front of frame data, turned into a vuk_frame_s. Every
// length and offset the camera sends is checked against the bytes received:
// the frame data always lies inside the payload.
#include <stdint.h>

#include "vukc_api.h"

#define VUK_FRAME_HEADER_LEN 40    /* header of command-protocol version 2 */
#define VUK_V1_FRAME_HEADER_LEN 32 /* video and audio headers of version 1 */

typedef enum vuk_decode_result_e {
    VUK_DECODE_OK = 0,
    VUK_DECODE_SKIP = 1,       /* nothing to hand on (empty stream description) */
    VUK_DECODE_BAD_TYPE = 2,   /* frame type unknown */
    VUK_DECODE_BAD_LENGTH = 3  /* header or frame data do not fit into the payload */
} vuk_decode_result_e;

#ifdef __cplusplus
extern "C" {
#endif

/* 40-byte header: video types 0 to 2, audio 4, stream description 5. */
int vuk_decode_frame(uint8_t *payload, uint32_t len, vuk_frame_s *frame);
/* 32-byte version 1 video header; the data starts struct_size bytes in. */
int vuk_decode_v1_video(uint8_t *payload, uint32_t len, vuk_frame_s *frame);
/* 32-byte version 1 audio header; the data starts struct_size bytes in. */
int vuk_decode_v1_audio(uint8_t *payload, uint32_t len, vuk_frame_s *frame);

#ifdef __cplusplus
}
#endif
