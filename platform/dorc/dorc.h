#pragma once
// Client library of the second camera protocol: the calls, callbacks and frame
// records the device network library relies on. Every call returns DORC_OK
// (100) when done and another code when it failed.
#include <stddef.h>
#include <stdint.h>

#define DORC_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

enum dorc_result_e {
    DORC_OK = 100,
    DORC_ERR_FAILED = 101,
    DORC_ERR_INVALID_ARG = 102,
    DORC_ERR_NOT_INITED = 103,
    DORC_ERR_ALREADY_INITED = 104,
    DORC_ERR_INVALID_HANDLE = 105,
    DORC_ERR_CONN_LIMIT = 106,
    DORC_ERR_BUFFER_SMALL = 107,
    DORC_ERR_NOT_STARTED = 108,
    DORC_ERR_TRY_AGAIN = 109 /* the camera is not ready for this chunk: send it again */
};

/* Connection states reported by the connect-state callback. */
enum dor_conn_state_e {
    DOR_CONN_CONNECTED = 1,
    DOR_CONN_NO_SERVICE = 2,
    DOR_CONN_EXCEED_MAX = 3,
    DOR_CONN_AUTH_FAILED = 4,
    DOR_CONN_TIMEOUT = 5,
    DOR_CONN_ACTIVE_CLOSE = 6,
    DOR_CONN_PASSIVE_CLOSE = 7,
    DOR_CONN_ABNORMAL_CLOSE = 8,
    DOR_CONN_NO_MEMORY = 9,
    DOR_CONN_UPGRADING = 10
};

/* Kind of a LAN-service answer; also the bits of DORC_StartLanService's flags. */
typedef enum dor_lan_srv_e {
    DOR_LAN_SRV_BROADCAST = 1,
    DOR_LAN_SRV_MULTICAST = 2,
    DOR_LAN_SRV_SNIFFER = 4
} dor_lan_srv_e;

/* Kind of DORC_Connect: the command connection, or the media connection of
   one stream slot, DORC_CONNECT_STREAM(slot index). The two ranges never meet,
   so no slot index reads as the command connection; other kinds are refused. */
#define DORC_CONNECT_COMMAND 2
#define DORC_CONNECT_STREAM_BASE 0x100
#define DORC_CONNECT_STREAM_SLOTS 256
#define DORC_CONNECT_STREAM(index) (DORC_CONNECT_STREAM_BASE + (index))

/* Largest search context handed to the LAN callback and back to the LAN calls. */
#define DORC_LAN_CONTEXT_SIZE 128

typedef struct dor_video_frame_s {
    unsigned char *data;
    uint32_t length;
    uint32_t codec;
    uint32_t width;
    uint32_t height;
    uint32_t framerate;
    uint32_t bitrate;
    uint32_t frame_type;
    uint32_t reserved;
    uint64_t pts;
} dor_video_frame_s;

typedef struct dor_audio_frame_s {
    unsigned char *data;
    uint32_t length;
    uint32_t codec;
    uint32_t sample_rate;
    uint32_t bit_width; /* 0 8 bits, 1 16 bits, 2 32 bits */
    uint32_t reserved[2];
    uint64_t pts;
} dor_audio_frame_s;

#ifdef __cplusplus
static_assert(offsetof(dor_video_frame_s, length) == 8, "video frame layout");
static_assert(offsetof(dor_video_frame_s, codec) == 12, "video frame layout");
static_assert(offsetof(dor_video_frame_s, width) == 16, "video frame layout");
static_assert(offsetof(dor_video_frame_s, height) == 20, "video frame layout");
static_assert(offsetof(dor_video_frame_s, framerate) == 24, "video frame layout");
static_assert(offsetof(dor_video_frame_s, bitrate) == 28, "video frame layout");
static_assert(offsetof(dor_video_frame_s, frame_type) == 32, "video frame layout");
static_assert(offsetof(dor_video_frame_s, pts) == 40, "video frame layout");
static_assert(sizeof(dor_video_frame_s) == 48, "video frame layout");
static_assert(offsetof(dor_audio_frame_s, length) == 8, "audio frame layout");
static_assert(offsetof(dor_audio_frame_s, codec) == 12, "audio frame layout");
static_assert(offsetof(dor_audio_frame_s, sample_rate) == 16, "audio frame layout");
static_assert(offsetof(dor_audio_frame_s, bit_width) == 20, "audio frame layout");
static_assert(offsetof(dor_audio_frame_s, pts) == 32, "audio frame layout");
static_assert(sizeof(dor_audio_frame_s) == 40, "audio frame layout");
#else
_Static_assert(offsetof(dor_video_frame_s, pts) == 40, "video frame layout");
_Static_assert(offsetof(dor_audio_frame_s, pts) == 32, "audio frame layout");
#endif

/* Callbacks run on the library's own thread. user_data is the value given to
   DORC_Connect for that connection. */
typedef void (*DORC_CONNECT_CB)(void *handle, int state, void *user_data);
typedef void (*DORC_LIVE_VIDEO_CB)(void *handle, dor_video_frame_s *frame, void *user_data);
typedef void (*DORC_LIVE_AUDIO_CB)(void *handle, dor_audio_frame_s *frame, void *user_data);
typedef void (*DORC_LIVE_ENCODE_CB)(void *handle, const char *json, int length, void *user_data);
typedef int (*DORC_INITED_CB)(void);
typedef void (*DORC_DISK_FORMAT_CB)(void *handle, int progress, void *user_data);
typedef void (*DORC_LAN_SRV_CB)(dor_lan_srv_e kind, char *json, int length, void *context,
                                int context_length);

/* Library life. */
DORC_API int DORC_Init(const char *config, int max_connections, int option, int reconnect_interval_s,
                       DORC_CONNECT_CB on_connect, DORC_LIVE_VIDEO_CB on_video,
                       DORC_LIVE_AUDIO_CB on_audio, DORC_LIVE_ENCODE_CB on_encode,
                       DORC_INITED_CB check_inited, DORC_DISK_FORMAT_CB on_disk_format,
                       DORC_INITED_CB sdk_inited);
/* Waits for a callback that is running; none runs after it returned, and
   queued ones are dropped. Refused from within a callback. */
DORC_API int DORC_Release(void);

/* LAN service: search and set-up of cameras known only from a search. The
   answer callback gets contexts of at most DORC_LAN_CONTEXT_SIZE bytes; the
   set-up calls read DORC_LAN_CONTEXT_SIZE bytes of the context they get. */
DORC_API int DORC_StartLanService(int flags, DORC_LAN_SRV_CB on_answer);
DORC_API int DORC_LanSearchOnce(void);
DORC_API int DORC_LanSetNet(const char *body, int length, const void *context);
DORC_API int DORC_LanSetFactoryTestMode(int mode, const void *context);

/* Connections. 100 only means started; the outcome comes through the
   connect-state callback. */
DORC_API int DORC_Connect(int reserved1, int reserved2, const char *ip, int port, int kind,
                          const char *user, const char *password, int reserved3, int reserved4,
                          void *user_data, int timeout_ms, void **handle);
DORC_API int DORC_Disconnect(void *handle);
DORC_API int DORC_ResetConnectParam(void *handle, const char *user, const char *password);

/* Media and talk. */
DORC_API int DORC_SetMediaDataTimeout(void *handle, int timeout_ms);
DORC_API int DORC_EnableMediaTransmit(void *handle, int video, int audio);
DORC_API int DORC_RequestVideoIFrame(void *handle, int stream_index);
DORC_API int DORC_StartTalk(void *handle);
DORC_API int DORC_StopTalk(void *handle);
DORC_API int DORC_SendTalkData(void *handle, const char *data, int length);

/* Device control. */
DORC_API int DORC_RebootDevice(void *handle);
DORC_API int DORC_ResetDevice(void *handle, int mode);
DORC_API int DORC_ClearCustomData(void *handle);
DORC_API int DORC_PtzControl(void *handle, int command, int speed, const char *body, int length,
                             int reserved1, int reserved2);

/* Settings: a JSON body and its length with the closing zero. */
DORC_API int DORC_SetDeviceTime(void *handle, const char *body, int length);
DORC_API int DORC_SetVideoEncoder(void *handle, const char *body, int length);
DORC_API int DORC_SetAudioEncoder(void *handle, const char *body, int length);
DORC_API int DORC_SetVideoOSD(void *handle, const char *body, int length);
DORC_API int DORC_SetQWT(void *handle, const char *body, int length);
DORC_API int DORC_SetLamp(void *handle, const char *body, int length);
DORC_API int DORC_SetVideoColor(void *handle, const char *body, int length);
DORC_API int DORC_SetDefaultUser(void *handle, const char *body, int length);
DORC_API int DORC_SetSystem(void *handle, const char *body, int length);

/* Queries: the buffer's size goes in through *length, the reply's length
   comes back through it. */
DORC_API int DORC_GetStorageDiskInfo(void *handle, char *reply, int *length);
DORC_API int DORC_FactoryTestWifiSignal(void *handle, char *reply, int *length);
DORC_API int DORC_FactoryTest4GSignal(void *handle, char *reply, int *length);

/* SD card and factory tests. Format progress comes through its callback. */
DORC_API int DORC_FormatStorageDisk(void *handle);
DORC_API int DORC_FactoryTestMic(void *handle);
DORC_API int DORC_FactoryTestSpeaker(void *handle);
DORC_API int DORC_FactoryTestIRCut(void *handle, int mode);
DORC_API int DORC_FactoryTestLamp(void *handle, int lamp_type);
DORC_API int DORC_FactoryTestAlarmIn(void *handle);
DORC_API int DORC_FactoryTestAlarmOut(void *handle);
DORC_API int DORC_FactoryTestMultiSensor(void *handle);

/* Package import. */
DORC_API int DORC_StartImportFile(void *handle, const void *header, int length);
DORC_API int DORC_StartUploadFileData(void *handle);
DORC_API int DORC_UploadFileData(void *handle, const char *data, int length);
DORC_API int DORC_FinishUploadFileData(void *handle);
DORC_API int DORC_FinishImportFile(void *handle);

/* Firmware upgrade. */
DORC_API int DORC_StartUpgrade(void *handle, const void *header, int length);
DORC_API int DORC_StartUploadUpgradeData(void *handle);
DORC_API int DORC_UploadUpgradeData(void *handle, const char *data, int length);
DORC_API int DORC_FinishUploadUpgradeData(void *handle);
DORC_API int DORC_StartUpgradeProgram(void *handle);
DORC_API int DORC_GetUpgradeProgramProgress(void *handle, int *percent);
DORC_API int DORC_FinishUpgrade(void *handle);

#ifdef __cplusplus
}
#endif
