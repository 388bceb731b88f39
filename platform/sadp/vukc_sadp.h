#pragma once
// Station side of the camera search and set-up over the local network.
// Flat interface; results are vuk return codes (100 success). Callbacks run on
// the library's own thread.
#include <stdint.h>

#define VUKC_SADP_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

enum {
    VUKC_SADP_KIND_BROADCAST = 1,
    VUKC_SADP_KIND_SNIFFER = 4,
};

enum {
    VUKC_SADP_OK = 100,
    VUKC_SADP_ERR_NOT_INITED = 101,
    VUKC_SADP_ERR_ALREADY_STARTED = 104,
    VUKC_SADP_ERR_INVALID_DATA = 108,
    VUKC_SADP_ERR_INVALID_DATA_LEN = 109,
    VUKC_SADP_ERR_INVALID_PARAM = 111,
    VUKC_SADP_ERR_TIMEOUT = 114,
    VUKC_SADP_ERR_SOCKET_FAIL = 122,
    VUKC_SADP_ERR_SEND_FAIL = 123,
};

/* Answer context size: the first 64 bytes of the buffer the caller keeps. */
#define VUKC_SADP_CONTEXT_SIZE 64
/* Byte offset of the 32-bit little-endian search kind inside the context. */
#define VUKC_SADP_CONTEXT_KIND_OFFSET 40

/* Addresses of one adapter as the caller knows them. */
typedef struct vuk_nic_info_s {
    char ip[16];       /* dotted IPv4 address, zero-terminated */
    char mask[16];     /* dotted mask */
    char gateway[16];  /* dotted gateway address */
    uint8_t mac[8];    /* hardware address, as many bytes as the adapter has */
} vuk_nic_info_s;

typedef void (*vukc_sadp_log_cb)(uint8_t level, const char* text);
/* unused: always an empty text; json: zero-terminated answer of length len;
   context: VUKC_SADP_CONTEXT_SIZE bytes, valid during the call. */
typedef void (*vukc_sadp_search_cb)(char* unused, char* json, unsigned len, unsigned char* context);
/* Fills info for the named adapter; 100 when it did. */
typedef int (*vukc_sadp_nic_info_cb)(char* adapter, vuk_nic_info_s* info);

typedef struct vukc_sadp_callbacks_s {
    vukc_sadp_log_cb log_cb;
    vukc_sadp_search_cb search_cb;
    vukc_sadp_nic_info_cb nic_info_cb;
} vukc_sadp_callbacks_s;

/* Stores the callbacks (replacing earlier ones) and reads the port setting. */
VUKC_SADP_EXPORT int vukc_sadp_init(const vukc_sadp_callbacks_s* callbacks);
/* Starts one search kind on one adapter; 104 when it already runs there. */
VUKC_SADP_EXPORT int vukc_sadp_start(int kind, const char* adapter);
/* Stops it; when it returns, no further answer of that search is delivered
   (unless called from a callback of this library). */
VUKC_SADP_EXPORT int vukc_sadp_stop(int kind, const char* adapter);
/* Sends one search request on every adapter with a running broadcast search. */
VUKC_SADP_EXPORT int vukc_sadp_search(void);
/* Sends network settings (json of json_len bytes including its zero) to the
   camera the context names and waits for its answer. */
VUKC_SADP_EXPORT int vukc_sadp_set_eth(const char* json, int json_len, const unsigned char* context);
VUKC_SADP_EXPORT int vukc_sadp_set_factory_test_mode(int mode, const unsigned char* context);

#ifdef __cplusplus
}
#endif
