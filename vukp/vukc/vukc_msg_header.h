#pragma once
// The 64-byte header in front of every message between client and camera,
// command numbering and transport stream numbers.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VUK_MSG_FLAG 0x6E7F8A9Bu
#define VUK_MSG_VERSION 1
#define VUK_MSG_HEADER_LEN 64

/* Little-endian on the wire; the layout below is the wire layout on the
   little-endian hosts the library runs on. */
typedef struct __attribute__((packed)) vuk_msg_header_s {
    uint32_t flag;     /* VUK_MSG_FLAG */
    uint8_t version;   /* 1 */
    uint8_t reserve;
    uint8_t stream;    /* live stream number, else 0 */
    uint8_t encrypt;
    uint32_t sid;
    uint32_t seq;
    uint32_t cmd;      /* message type << 16 | operation */
    uint32_t result;   /* vuk_ret_code_e of a reply */
    uint32_t param;    /* command argument or echoed id */
    uint32_t param2;
    uint64_t userdata; /* request tag; 0: no reply awaited */
    uint64_t userdata2;
    uint8_t reserve2[12];
    uint32_t data_len; /* payload length in messages from the camera; 0 in requests */
} vuk_msg_header_s;

/* Message types in request/response pairs: response = request + 1. */
typedef enum vuk_msg_type_e {
    VUK_MSG_SEARCH_REQ = 0x1000,
    VUK_MSG_SEARCH_RSP = 0x1001,
    VUK_MSG_LOGIN_REQ = 0x1002,
    VUK_MSG_LOGIN_RSP = 0x1003,
    VUK_MSG_LOGOUT_REQ = 0x1004,
    VUK_MSG_LOGOUT_RSP = 0x1005,
    VUK_MSG_LIVE_VIDEO_REQ = 0x1006,
    VUK_MSG_LIVE_VIDEO_RSP = 0x1007,
    VUK_MSG_LIVE_AUDIO_REQ = 0x1008,
    VUK_MSG_LIVE_AUDIO_RSP = 0x1009,
    VUK_MSG_TALK_REQ = 0x100A,
    VUK_MSG_TALK_RSP = 0x100B,
    VUK_MSG_GET_ABILITY_REQ = 0x100E,
    VUK_MSG_GET_ABILITY_RSP = 0x100F,
    VUK_MSG_GET_PARAM_REQ = 0x1010,
    VUK_MSG_GET_PARAM_RSP = 0x1011,
    VUK_MSG_SET_PARAM_REQ = 0x1012,
    VUK_MSG_SET_PARAM_RSP = 0x1013,
    VUK_MSG_USER_MANAGER_REQ = 0x1014,
    VUK_MSG_USER_MANAGER_RSP = 0x1015,
    VUK_MSG_STORAGE_MANAGER_REQ = 0x1016,
    VUK_MSG_STORAGE_MANAGER_RSP = 0x1017,
    VUK_MSG_SYSTEM_MANAGER_REQ = 0x1018,
    VUK_MSG_SYSTEM_MANAGER_RSP = 0x1019,
    VUK_MSG_PTZ_CTRL_REQ = 0x101A,
    VUK_MSG_PTZ_CTRL_RSP = 0x101B,
    VUK_MSG_SNAPSHOT_REQ = 0x101C,
    VUK_MSG_SNAPSHOT_RSP = 0x101D,
    VUK_MSG_UPGRADE_REQ = 0x101E,
    VUK_MSG_UPGRADE_RSP = 0x101F,
    VUK_MSG_IMPORT_FILE_REQ = 0x1020,
    VUK_MSG_IMPORT_FILE_RSP = 0x1021,
    VUK_MSG_FACTORY_TEST_REQ = 0x1022,
    VUK_MSG_FACTORY_TEST_RSP = 0x1023,
    VUK_MSG_DEVICE_CONTROL_REQ = 0x1024,
    VUK_MSG_DEVICE_CONTROL_RSP = 0x1025,
    VUK_MSG_ALARM_PUSH_REQ = 0x1026,
    VUK_MSG_ALARM_PUSH_RSP = 0x1027,
    VUK_MSG_HW_KEY_STATUS_REQ = 0x1028,
    VUK_MSG_HW_KEY_STATUS_RSP = 0x1029,
    VUK_MSG_ACTIVATE_REQ = 0x102A,
    VUK_MSG_ACTIVATE_RSP = 0x102B,
    VUK_MSG_BIND_REQ = 0x102C,
    VUK_MSG_BIND_RSP = 0x102D,
    VUK_MSG_LIVE_REQ = 0x1100,
    VUK_MSG_LIVE_RSP = 0x1101,
    VUK_MSG_VOD_REQ = 0x1102,
    VUK_MSG_VOD_RSP = 0x1103,
    VUK_MSG_DOWNLOAD_REQ = 0x1104,
    VUK_MSG_DOWNLOAD_RSP = 0x1105,
    VUK_MSG_HANDSHAKE_REQ = 0xF000,
    VUK_MSG_HANDSHAKE_RSP = 0xF001,
    VUK_MSG_MAX = 0xFFFF
} vuk_msg_type_e;

#define VUK_MSG_CMD(type, op) ((uint32_t)(type) << 16 | ((uint32_t)(op) & 0xFFFFu))
#define VUK_MSG_CMD_TYPE(cmd) ((uint32_t)(cmd) >> 16)
#define VUK_MSG_CMD_OP(cmd) ((uint32_t)(cmd) & 0xFFFFu)

/* Transport stream numbers (stream byte of the transport frame). */
typedef enum vuk_stream_e {
    VUK_STREAM_LIVE_MAIN = 0,
    VUK_STREAM_LIVE_SUB = 1,
    VUK_STREAM_LIVE_MAX = 7,
    VUK_STREAM_VOD = 8,
    VUK_STREAM_DOWNLOAD = 9,
    VUK_STREAM_CMD = 16,
    VUK_STREAM_MAX = 255
} vuk_stream_e;

/* Data kinds declared by the protocol; the client does not use them. */
typedef enum vuk_data_type_e {
    VUK_DATA_CMD = 0,
    VUK_DATA_LIVE_VIDEO_FRAME_I = 1,
    VUK_DATA_LIVE_VIDEO_FRAME_P = 2,
    VUK_DATA_LIVE_VIDEO_FRAME_B = 3,
    VUK_DATA_LIVE_AUDIO_FRAME_G711A = 4,
    VUK_DATA_LIVE_AUDIO_FRAME_G711U = 5,
    VUK_DATA_MEDIA_SDP = 6,
    VUK_DATA_VIDEO_FRAME_I = 7,
    VUK_DATA_VIDEO_FRAME_P = 8,
    VUK_DATA_VIDEO_FRAME_B = 9,
    VUK_DATA_AUDIO_FRAME_G711A = 10,
    VUK_DATA_AUDIO_FRAME_G711U = 11,
    VUK_DATA_MAX = 255
} vuk_data_type_e;

/* Zeroes the header and sets flag, version 1, stream, encrypt, cmd, param,
   userdata and data_len. The channel travels in the transport frame and is
   not stored. */
void vuk_msg_header_init(vuk_msg_header_s *header, uint32_t cmd, uint8_t channel, uint8_t stream,
                         uint8_t encrypt, uint32_t param, uint64_t userdata, uint32_t data_len);

/* 1 when data holds a whole message (flag right, exactly 64 + data_len
   bytes), else 0 with an error line. */
int vuk_check_msg_valid(const uint8_t *data, uint32_t data_len);
/* The same for a message that came from `session`: its error lines are
   latched per session (UTL_LOG_LATCHED). */
int vuk_check_session_msg_valid(const void *session, const uint8_t *data, uint32_t data_len);

#ifdef __cplusplus
}
#endif
