#pragma once
// Outer framing of the KCP byte stream: a 10-byte sync marker, a 32-bit
// little-endian length L and L bytes of one service frame. The extractor cuts
// an arbitrarily split byte stream back into frames and resynchronises on the
// next marker after garbage or a refused length.
#include <stdint.h>

#include "ssystem_list.h"

#ifdef __cplusplus
extern "C" {
#endif

#define STREAM_FRAME_MARKER "B9&$_@&)2E"
#define STREAM_FRAME_MARKER_LEN 10
#define STREAM_FRAME_HEADER_LEN 14
#define STREAM_EXFRAME_HEADER_MAX 64

/* Largest frame length accepted when the opener gives 0: the largest video
   frame a camera sends, with ample room. */
#define STREAM_EXFRAME_DEFAULT_MAXLEN (8u * 1024u * 1024u)

typedef struct streams_frame_datainfo {
    char *pdatabuf; /* owned copy of the frame */
    int datalen;
} streams_frame_datainfo;

typedef struct stream_extract_frameinfo {
    char header[STREAM_EXFRAME_HEADER_MAX];
    int headerlen;
    uint32_t maxframelen;
    uint8_t findheaderflag;    /* the current frame's marker was found */
    uint8_t findheaderoffset;  /* marker bytes matched at the end of the previous input */
    uint8_t frameheaderoffset; /* length bytes collected */
    char findframestr[4];
    uint8_t findframeflag; /* the length field is complete */
    uint32_t framelen;
    uint32_t framerestlen;
    char *pdealdatabuf; /* frame being received across inputs */
    uint32_t writeoffset;
    list_node *pbuflist; /* complete frames, oldest first */
} stream_extract_frameinfo;

/* Statuses of stream_exframe_in_stream. */
enum {
    STREAM_EXFRAME_BADARG = -1,
    STREAM_EXFRAME_IN_BODY_PENDING = -3,
    STREAM_EXFRAME_BODY_DONE_AT_END = -4,
    STREAM_EXFRAME_NO_MARKER = -5,
    STREAM_EXFRAME_END_AFTER_MARKER = -6,
    STREAM_EXFRAME_END_IN_LENGTH = -7,
    STREAM_EXFRAME_END_AFTER_LENGTH = -8,
    STREAM_EXFRAME_NO_MEMORY = -9,
    STREAM_EXFRAME_END_IN_BODY = -10,
    STREAM_EXFRAME_END_AFTER_FRAME = -11
};

/* A cleared extractor looking for STREAM_FRAME_MARKER; lengths above
   maxframelen (0: STREAM_EXFRAME_DEFAULT_MAXLEN) are skipped. NULL when memory
   runs out. */
stream_extract_frameinfo *stream_exframe_open(uint32_t maxframelen);
/* Frees every queued frame, the partial frame and the extractor; 0. */
int stream_exframe_close(stream_extract_frameinfo *info);
/* Replaces the marker (1 to 64 bytes); 0, -1 for bad arguments. */
int stream_exframe_set_header(stream_extract_frameinfo *info, const char *header, int headerlen);
/* Writes the marker and L (4 bytes little-endian); *outlen = marker length + 4.
   0, -1 for bad arguments or an output smaller than that. */
int stream_exframe_get_header(const stream_extract_frameinfo *info, uint32_t framelen, char *out, int outsize,
                              int *outlen);
/* Consumes one input; the status tells where the input ended (see the enum). */
int stream_exframe_in_stream(stream_extract_frameinfo *info, const char *data, int datalen);
/* The oldest complete frame (it stays queued), or NULL. */
char *stream_exframe_getdata_buf(stream_extract_frameinfo *info, int *datalen);
/* Frees the oldest complete frame; 0, -1 for NULL or an empty queue. */
int stream_exframe_releasedata_buf(stream_extract_frameinfo *info);

#ifdef __cplusplus
}
#endif
