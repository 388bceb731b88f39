#pragma once
// The frame parser of one WebSocket connection: cuts a byte stream that may
// be split anywhere into frames, unmasks them, assembles fragmented messages
// and hands each message and each control frame to its callback once. Used
// only by the receive thread.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opcodes (wsFrameType). */
enum {
    WS_TEXT_CONTINUEFRAME = 0,
    WS_TEXT_FRAME = 1,
    WS_BINARY_FRAME = 2,
    WS_CLOSING_FRAME = 8,
    WS_PING_FRAME = 9,
    WS_PONG_FRAME = 10
};

/* Close codes this side sends. */
#define WS_CLOSE_NORMAL 1000
#define WS_CLOSE_PROTOCOL_ERROR 1002
#define WS_CLOSE_INVALID_DATA 1007
#define WS_CLOSE_POLICY 1008
#define WS_CLOSE_TOO_BIG 1009

/* What the parser asks of the masking of the frames it reads: a server
   reads only masked frames, a client only unmasked ones (RFC 6455, 5.1). */
enum { WS_MASK_ANY = 0, WS_MASK_REQUIRED = 1, WS_MASK_FORBIDDEN = 2 };

/* Frames parsed per input; the rest waits for the next round. */
#define WS_FRAMES_PER_INPUT 150
/* Payload limit of control frames. */
#define WS_CONTROL_MAX 125

struct wsframe_wrapinfo;

/* Called once per complete text or binary message (assembled from its
   fragments, with the first frame's opcode; a text is valid UTF-8) and once
   per control frame. The
   payload is unmasked and may be changed by the callback; it is valid only
   during the call. A result below 0 stops the parser. */
typedef int (*wsframe_callback_t)(struct wsframe_wrapinfo *info, void *puserdata, uint8_t *payload, uint32_t len,
                                  int opcode);

typedef struct wsframe_wrapinfo {
    uint32_t maxframelen; /* largest frame or message; never 0 once created */
    uint8_t frametype;    /* opcode of the current frame */
    uint8_t finflag;
    uint8_t getframeheaderflag; /* header complete */
    uint8_t addextheaderflag;   /* the extended length and mask are being read */
    uint32_t frameheaderoffset; /* header bytes collected */
    uint32_t frameheaderneedlen; /* header bytes needed; starts at 2 */
    uint8_t frameheader[16];
    uint8_t maskflag;
    uint8_t maskingkey[4];
    uint32_t framelen;
    uint32_t framerestlen;
    uint8_t *pdealdatabuf; /* payload received across inputs */
    uint32_t writeoffset;
    uint8_t ctrlbuf[WS_CONTROL_MAX];
    uint8_t msgtype; /* opcode of the message being assembled, 0 none */
    uint8_t *pmsgbuf;
    uint32_t msglen;
    uint32_t msgcap;
    uint8_t *pending; /* input held back by the per-input frame limit */
    uint32_t pendinglen;
    uint32_t pendingoff;
    uint16_t closecode; /* why the parser refused the stream, 0 none */
    uint8_t maskrule;   /* WS_MASK_ANY, _REQUIRED or _FORBIDDEN */
    wsframe_callback_t pcallback;
    void *puserdata;
} wsframe_wrapinfo;

/* maxframelen 0 takes the stream extractor's maximum. NULL when memory runs out. */
wsframe_wrapinfo *wsframe_wrap_create(uint32_t maxframelen, wsframe_callback_t cb, void *puserdata);
void wsframe_wrap_delete(wsframe_wrapinfo *info);
/* The masking the frames must have; WS_MASK_ANY when never set. */
void wsframe_wrap_set_mask_rule(wsframe_wrapinfo *info, int rule);

/* Whether len bytes are well-formed UTF-8 (no overlong forms, surrogates or
   code points above U+10FFFF). */
int ws_utf8_valid(const uint8_t *p, uint32_t len);

/* Results of wsframe_wrap_in_stream and wsframe_wrap_continue. */
enum {
    WSFRAME_DONE = 0,          /* the input is used up (a partial frame is kept) */
    WSFRAME_HELD = 1,          /* the frame limit was reached: the rest waits */
    WSFRAME_STOPPED = -1,      /* the callback stopped the parser */
    WSFRAME_REFUSED = -2,      /* protocol error or too large: closecode says which */
    WSFRAME_NO_MEMORY = -3,
    WSFRAME_BADARG = -4
};

/* Parses one input (unmasked in place, so it is changed). At most
   WS_FRAMES_PER_INPUT frames are handled; what is left is copied and waits
   for wsframe_wrap_continue. New input while some waits is queued behind it. */
int wsframe_wrap_in_stream(wsframe_wrapinfo *info, uint8_t *data, uint32_t len);
/* Parses the next WS_FRAMES_PER_INPUT frames of the waiting input. */
int wsframe_wrap_continue(wsframe_wrapinfo *info);
/* Whether input waits. */
int wsframe_wrap_has_pending(const wsframe_wrapinfo *info);

#ifdef __cplusplus
}
#endif
