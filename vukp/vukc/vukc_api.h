#pragma once
/*
 * Flat client interface of libvukc: result codes, enums, the parameter and
 * frame records, the callbacks registered by vukc_init and the lifecycle and
 * password functions. Every function may be called from any thread.
 */
#include <stddef.h>
#include <stdint.h>

#define VUKC_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Result of every function, and the result field of every camera reply. */
typedef enum vuk_ret_code_e {
    VUK_OK = 100,
    VUK_ERR_SDK_NOT_INITED = 101,
    VUK_ERR_SDK_ALREADY_INITED = 102,
    VUK_ERR_SERVICE_NOT_STARTED = 103,
    VUK_ERR_SERVICE_ALREADY_STARTED = 104,
    VUK_ERR_INVALID_SESSION = 105,
    VUK_ERR_INVALID_CHANNEL = 106,
    VUK_ERR_INVALID_STREAM = 107,
    VUK_ERR_INVALID_DATA = 108,
    VUK_ERR_INVALID_DATA_LEN = 109,
    VUK_ERR_INVALID_MSG = 110,
    VUK_ERR_INVALID_PARAM = 111,
    VUK_ERR_INVALID_KEY = 112,
    VUK_ERR_INVALID_DID = 113,
    VUK_ERR_TIMEOUT = 114,
    VUK_ERR_CONN_EXCEED_MAX = 115,
    VUK_ERR_CONN_ACTIVE_CLOSE = 116,
    VUK_ERR_CONN_PASSIVE_CLOSE = 117,
    VUK_ERR_CONN_ABNORMAL_CLOSE = 118,
    VUK_ERR_UNAUTHORIZED = 119,
    VUK_ERR_AUTHORIZE_FAIL = 120,
    VUK_ERR_NO_MEMORY = 121,
    VUK_ERR_SOCKET_FAIL = 122,
    VUK_ERR_SEND_FAIL = 123,
    VUK_ERR_RECV_FAIL = 124,
    VUK_ERR_BUFFER_FULL = 125,
    VUK_ERR_IO_FAIL = 126,
    VUK_ERR_DEVICE_BUSY = 127,
    VUK_ERR_FIRMWARE_LATEST = 128,
    VUK_ERR_FILE_INVALID = 129,
    VUK_ERR_FILE_DATA_CORRUPTED = 130,
    VUK_ERR_USER_NOT_EXIST = 131,
    VUK_ERR_USER_POWERLESS = 132,
    VUK_ERR_DEVICE_UPGRADING = 133,
    VUK_ERR_DEVICE_FILE_IMPORTING = 134,
    VUK_ERR_NO_STORAGE_DISK = 135,
    VUK_ERR_SERVICE_BUSY = 136,
    VUK_ERR_QUERY_RESULT_NONE = 137,
    VUK_ERR_INVALID_FD = 138,
    VUK_ERR_NOT_ALLOW = 252,
    VUK_ERR_NOT_SUPPORT = 253,
    VUK_ERR_INVALID_REQ = 254,
    VUK_ERR_UNKNOWN = 255
} vuk_ret_code_e;

/* The caller's role, sent in the login; vukc_init accepts 1 to 6. */
typedef enum vuk_role_e {
    VUK_ROLE_UNKNOWN = 0,
    VUK_ROLE_IPC = 1,
    VUK_ROLE_NVR = 2,
    VUK_ROLE_DVR = 3,
    VUK_ROLE_XVR = 4,
    VUK_ROLE_PC = 5,
    VUK_ROLE_MOBILE = 6,
    VUK_ROLE_MAX = 255
} vuk_role_e;

typedef enum vuk_cmd_ptz_e {
    VUK_CMD_PTZ_STOP = 0,
    VUK_CMD_PTZ_UP = 1,
    VUK_CMD_PTZ_DOWN = 2,
    VUK_CMD_PTZ_LEFT = 3,
    VUK_CMD_PTZ_RIGHT = 4,
    VUK_CMD_PTZ_LEFT_UP = 5,
    VUK_CMD_PTZ_LEFT_DOWN = 6,
    VUK_CMD_PTZ_RIGHT_UP = 7,
    VUK_CMD_PTZ_RIGHT_DOWN = 8,
    VUK_CMD_PTZ_FOCUS_NEAR = 9,
    VUK_CMD_PTZ_FOCUS_FAR = 10,
    VUK_CMD_PTZ_ZOOM_TELE = 11,
    VUK_CMD_PTZ_ZOOM_WIDE = 12,
    VUK_CMD_PTZ_INIT_LENS = 13,
    VUK_CMD_PTZ_FOCUS_LOCK = 14,
    VUK_CMD_PTZ_RESET = 15,
    VUK_CMD_PTZ_MAX = 255
} vuk_cmd_ptz_e;

typedef enum vuk_frame_type_e {
    VUK_FRAME_VIDEO_IDR = 0,
    VUK_FRAME_VIDEO_P = 1,
    VUK_FRAME_VIDEO_B = 2,
    VUK_FRAME_VIDEO_VIDR = 3,
    VUK_FRAME_AUDIO = 4,
    VUK_FRAME_SDP = 5,
    VUK_FRAME_MAX = 255
} vuk_frame_type_e;

typedef enum vuk_log_level_e {
    VUK_LOG_LEVEL_ASSERT = 0,
    VUK_LOG_LEVEL_ERROR = 1,
    VUK_LOG_LEVEL_WARN = 2,
    VUK_LOG_LEVEL_INFO = 3,
    VUK_LOG_LEVEL_DEBUG = 4,
    VUK_LOG_LEVEL_VERBOSE = 5
} vuk_log_level_e;

/* One media frame, built for the duration of one callback only. */
typedef struct vuk_frame_s {
    uint32_t type;   /* vuk_frame_type_e */
    uint32_t length; /* bytes at data */
    uint8_t *data;
    union {
        struct {
            uint64_t pts;
            uint16_t codec_id;
            uint16_t width;
            uint16_t height;
            uint16_t bitrate;
            uint16_t framerate;
            uint16_t gop;
        } video;
        struct {
            uint64_t pts;
            uint16_t codec_id;
            uint16_t chn_cnt; /* never 0 */
            uint32_t sample_rate;
            uint32_t bit_width;
        } audio;
    };
} vuk_frame_s;

/* Callbacks; session is the handle of vukc_connect, userdata the connect
   record's userdata. They run on the library's threads and must return
   promptly without waiting for a reply of this library. */
typedef void (*vukc_connect_status_callback)(void *session, int status, void *userdata);
typedef void (*vukc_live_data_callback)(void *session, uint8_t channel, uint8_t stream,
                                        vuk_frame_s *frame, void *userdata);
typedef void (*vukc_vod_query_callback)(void *session, uint8_t channel, uint32_t param,
                                        uint8_t *data, uint32_t len, void *userdata);
typedef void (*vukc_vod_data_callback)(void *session, uint8_t channel, uint32_t param,
                                       vuk_frame_s *frame, void *userdata);
typedef void (*vukc_download_data_callback)(void *session, uint8_t channel, uint8_t *data,
                                            uint32_t len, void *userdata);
typedef void (*vukc_alarm_callback)(void *session, uint8_t channel, uint8_t *data,
                                    uint32_t len, void *userdata);
typedef void (*vukc_disk_format_callback)(void *session, int param, void *userdata);
typedef void (*vukc_reset_key_status_callback)(void *session, int param, void *userdata);
/* One finished log line; level is a vuk_log_level_e. */
typedef void (*vuk_log_callback)(uint8_t level, const char *text);

/* Given to vukc_init and copied whole; any callback may be null. */
typedef struct vukc_param_s {
    uint32_t role;         /* vuk_role_e, 1 to 6 */
    uint32_t conn_max_num; /* sessions and request records made in advance; 0: 64 sessions */
    uint32_t max_mem_size; /* memory pool of the stream transport; 0: none */
    vukc_connect_status_callback connect_cb;
    vukc_live_data_callback live_data_cb;
    vukc_vod_query_callback vod_query_cb;
    vukc_vod_data_callback vod_data_cb;
    vukc_download_data_callback download_data_cb;
    vukc_alarm_callback alarm_cb;
    vukc_disk_format_callback disk_format_cb;
    vukc_reset_key_status_callback reset_key_cb;
    vuk_log_callback log_cb;
} vukc_param_s;

#define VUKC_DEFAULT_PORT 9101
#define VUKC_DEFAULT_TIMEOUT_S 5
#define VUKC_DEFAULT_HEARTBEAT_INTERVAL_S 5
#define VUKC_DEFAULT_HEARTBEAT_TIMEOUT 3
#define VUKC_MAX_EXTEND_DATA_LEN 256

/* One camera, given to vukc_connect, which writes the defaults it applies
   back into the record. */
typedef struct vukc_connect_param_s {
    uint32_t version;      /* low 16 bits: command protocol (1 or 2); high 16 bits: login version (1 or 2) */
    char server_ip[32];    /* dotted IPv4 address */
    int server_port;       /* UDP port; 0: 9101 */
    char username[32];     /* 1 to 31 characters */
    char password[32];     /* 1 to 31 characters */
    uint32_t timeout;      /* seconds to wait for the login; 0: 5 */
    uint32_t heartbeat_interval; /* seconds; 0: 5 */
    uint32_t heartbeat_timeout;  /* intervals without a message before the link counts as lost; 0: 3 */
    uint8_t *extend_data;        /* extra login data, may be null */
    uint32_t extend_data_len;    /* at most 256 */
    void *userdata;              /* handed back in every callback of this session */
} vukc_connect_param_s;

/* Lifecycle. */
VUKC_EXPORT int vukc_init(vukc_param_s *param);
VUKC_EXPORT void vukc_release(void);
/* 0x20002: high half the highest login version, low half the highest
   command-protocol version. Callable at any time. */
VUKC_EXPORT int vukc_get_version(void);
VUKC_EXPORT int vukc_connect(vukc_connect_param_s *param, void **session);
VUKC_EXPORT void vukc_disconnect(void *session);
VUKC_EXPORT int vukc_set_heartbeat_param(void *session, uint32_t interval, uint32_t timeout_cnt);

/* Password encryption with the deployment's password key.
   vuk_encrypt_password: password is 1 to 62 characters; enc_key receives the
   base64 vector (VUK_ENC_KEY_BUF_LEN bytes), password_enc the base64
   ciphertext (VUK_PASSWORD_ENC_BUF_LEN bytes).
   vuk_decrypt_password: password is the base64 ciphertext, enc_key the base64
   vector; password_dec receives the text with its NUL and must hold
   VUK_PASSWORD_DEC_BUF_LEN bytes. A ciphertext longer than that (a password
   of 31 characters or more) gives 255 and nothing is written. */
#define VUK_PASSWORD_MAX_LEN 62
#define VUK_ENC_KEY_BUF_LEN 25
#define VUK_PASSWORD_ENC_BUF_LEN 89
#define VUK_PASSWORD_DEC_BUF_LEN 32
VUKC_EXPORT int vuk_encrypt_password(char *password, char *password_enc, char *enc_key);
VUKC_EXPORT int vuk_decrypt_password(char *password, char *password_dec, char *enc_key);

#ifdef __cplusplus
}
#endif

/* The request functions complete the interface. */
#include "vukc_request.h"
