#pragma once
// The opening handshake of RFC 6455 (request, answer and their checks, the
// accept key) and the frame header this side writes.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WS_GUID "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
/* The client key: 16 random bytes, 24 base64 characters. */
#define WS_CLIENT_KEY_BYTES 16
#define WS_KEY_TEXT_SIZE 32
/* Base64 of a SHA-1 digest: 28 characters and a NUL. */
#define WS_ACCEPT_TEXT_SIZE 29
/* Key and GUID together must fit in this. */
#define WS_KEY_GUID_MAX 128
/* A handshake ends within this many bytes and milliseconds, or the
   connection is closed. */
#define WS_HANDSHAKE_MAX 8192
#define WS_HANDSHAKE_TIMEOUT_MS 5000
/* Room for any frame header this side writes. */
#define WS_FRAME_HEADER_MAX 14
/* Room for the request and the answer texts. */
#define WS_HANDSHAKE_TEXT_SIZE 512

/* Offset of the first byte after the empty line that ends the headers, or
   -1 when it is not among the len bytes. */
int wpparser_headers_end(const char *text, int len);

/* The client request to ip:port (first octet in the lowest byte) with a
   fresh key, written to out with a NUL; the key's text goes to key. Its
   length, or -1 (no random bytes, or out too small). */
int wpparser_client_get_requestkeystr(uint32_t ip, uint16_t port, char *out, int outsize,
                                      char key[WS_KEY_TEXT_SIZE]);

/* Base64 of the SHA-1 of key (keylen characters) followed by the GUID, with
   a NUL. 0; -1 when key and GUID do not fit in WS_KEY_GUID_MAX bytes. */
int wpparser_get_acceptkey(const char *key, int keylen, char out[WS_ACCEPT_TEXT_SIZE]);

/* The client's check of the server's answer to the request sent with key.
   0 and *offset = first byte after the headers; -1 the headers have not
   ended; -2 no "Upgrade: websocket"; -3 no Sec-WebSocket-Accept; -4 it does
   not belong to the key; -5 the status is not "HTTP/1.1 101"; -6 missing
   arguments. Header names match without regard to case. */
int wpparser_client_checkhandshake_response(const char *text, int len, const char *key, int *offset);

/* The server's check of a client request and its answer. 0 with the answer
   in answer (NUL-terminated, *answerlen without it) and *offset = first byte
   after the headers; -1 the headers have not ended; -2 no "Upgrade:
   websocket"; -3 no Sec-WebSocket-Key; -4 a key that is not the base64 of
   16 bytes; -5 a key too long for WS_KEY_GUID_MAX; -6 missing arguments or
   no room for the answer; -7 not "GET <target> HTTP/1.1"; -8 no
   "Sec-WebSocket-Version: 13". A connection whose request fails is
   answered 400. */
int wpparser_checkhandshake_response(const char *text, int len, char *answer, int answersize, int *answerlen,
                                     int *offset);

/* Logs the accept key of a fixed sample key; 0. */
int wpparser_test_shabase64(void);

/* The header of one frame of `length` payload bytes with FIN set: 2, 4 or 10
   bytes, and with maskflag 4 more holding a fresh masking key (also copied
   to maskingkey). 0, -1 for a bad argument or no random bytes. */
int wpparser_get_add_wsheader(uint64_t length, int opcode, uint8_t out[WS_FRAME_HEADER_MAX], int *outlen,
                              int maskflag, uint8_t maskingkey[4]);

/* Writes at most `max` bytes of data as text for a log line: printable
   ASCII as it is, other bytes as \xNN; stops before the output would pass
   outsize - 1. Returns the text's length; out always ends with a NUL. */
int ws_log_text(const void *data, int len, int max, char *out, int outsize);

#ifdef __cplusplus
}
#endif
