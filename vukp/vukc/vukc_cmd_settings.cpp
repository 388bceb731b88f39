// Get and set of the camera's parameter blocks; the blocks are opaque here.
#include "vukc_cmd_common.h"

using namespace vukc_cmd;

// Defines one exported getter. The caller owns rsp_data and sets *rsp_data_len to its capacity
// beforehand; a null buffer gives 108, a null length pointer or a capacity of 0 gives 109, and in
// both cases no request is sent.
#define VUKC_GET(name, cmd)                                                                       \
    extern "C" VUKC_EXPORT int name(void *session, uint8_t channel, uint8_t *rsp_data, uint32_t *rsp_data_len) \
    {                                                                                                      \
        return get(session, channel, cmd, rsp_data, rsp_data_len);                                \
    }
// Defines one exported setter. The block is passed to put without a look at its content; null
// gives 108 and length 0 gives 109, so an empty block cannot be sent to clear a setting.
#define VUKC_SET(name, cmd)                                                                           \
    extern "C" VUKC_EXPORT int name(void *session, uint8_t channel, uint8_t *data, uint32_t data_len) \
    {                                                                                                 \
        return put(session, channel, cmd, data, data_len);                                            \
    }
// Fixes the message type, so that a list entry names only its parameter kind, which takes the
// operation's place in the command.
#define VUKC_GET_PARAM(name, kind) VUKC_GET(name, VUK_MSG_CMD(VUK_MSG_GET_PARAM_REQ, kind))
// Uses the same kinds under the set type: vukc_get_ntp and vukc_set_ntp share VUK_PARAM_NTP and
// differ in the message type alone.
#define VUKC_SET_PARAM(name, kind) VUKC_SET(name, VUK_MSG_CMD(VUK_MSG_SET_PARAM_REQ, kind))

// Each entry expands to a whole function definition, so it needs no semicolon. The two lists do
// not mirror each other: the signal strengths have a getter only, while model, language and
// timezone have a setter only. vukc_get_storage_disk_info and vukc_set_default_user belong to
// other message types and therefore use the general macros with a full command.
VUKC_GET_PARAM(vukc_get_system_info, VUK_PARAM_BASE_INFO)
VUKC_GET_PARAM(vukc_get_datetime, VUK_PARAM_DATETIME)
VUKC_GET_PARAM(vukc_get_auto_maintain, VUK_PARAM_AUTO_MAINTAIN)
VUKC_GET_PARAM(vukc_get_audio, VUK_PARAM_AUDIO_ENCODE)
VUKC_GET_PARAM(vukc_get_video, VUK_PARAM_VIDEO_ENCODE)
VUKC_GET_PARAM(vukc_get_video_color, VUK_PARAM_VIDEO_COLOR)
VUKC_GET_PARAM(vukc_get_video_osd, VUK_PARAM_VIDEO_OSD)
VUKC_GET_PARAM(vukc_get_ntp, VUK_PARAM_NTP)
VUKC_GET_PARAM(vukc_get_qwt, VUK_PARAM_QWT)
VUKC_GET_PARAM(vukc_get_motion_detect, VUK_PARAM_MOTION_DETECT)
VUKC_GET_PARAM(vukc_get_human_detect, VUK_PARAM_HUMAN_DETECT)
VUKC_GET_PARAM(vukc_get_lamp, VUK_PARAM_LAMP)
VUKC_GET_PARAM(vukc_get_gb28181, VUK_PARAM_GB28181)
VUKC_GET(vukc_get_wifi_strength, VUK_MSG_CMD(VUK_MSG_GET_PARAM_REQ, VUK_PARAM_WIFI_SIGNAL))
VUKC_GET_PARAM(vukc_get_cellular_strength, VUK_PARAM_CELLULAR_SIGNAL)
VUKC_GET_PARAM(vukc_get_sound_detect, VUK_PARAM_SOUND_DETECT)
VUKC_GET(vukc_get_storage_disk_info, VUK_MSG_CMD(VUK_MSG_STORAGE_MANAGER_REQ, VUK_OP_STORAGE_QUERY))

VUKC_SET_PARAM(vukc_set_system_info, VUK_PARAM_BASE_INFO)
VUKC_SET_PARAM(vukc_set_model, VUK_PARAM_MODEL)
VUKC_SET_PARAM(vukc_set_language, VUK_PARAM_LANGUAGE)
VUKC_SET_PARAM(vukc_set_timezone, VUK_PARAM_TIMEZONE)
VUKC_SET_PARAM(vukc_set_datetime, VUK_PARAM_DATETIME)
VUKC_SET_PARAM(vukc_set_auto_maintain, VUK_PARAM_AUTO_MAINTAIN)
VUKC_SET_PARAM(vukc_set_audio, VUK_PARAM_AUDIO_ENCODE)
VUKC_SET_PARAM(vukc_set_video, VUK_PARAM_VIDEO_ENCODE)
VUKC_SET_PARAM(vukc_set_video_color, VUK_PARAM_VIDEO_COLOR)
VUKC_SET_PARAM(vukc_set_video_osd, VUK_PARAM_VIDEO_OSD)
VUKC_SET_PARAM(vukc_set_ntp, VUK_PARAM_NTP)
VUKC_SET_PARAM(vukc_set_qwt, VUK_PARAM_QWT)
VUKC_SET_PARAM(vukc_set_motion_detect, VUK_PARAM_MOTION_DETECT)
VUKC_SET_PARAM(vukc_set_human_detect, VUK_PARAM_HUMAN_DETECT)
VUKC_SET_PARAM(vukc_set_lamp, VUK_PARAM_LAMP)
VUKC_SET_PARAM(vukc_set_gb28181, VUK_PARAM_GB28181)
VUKC_SET_PARAM(vukc_set_sound_detect, VUK_PARAM_SOUND_DETECT)
VUKC_SET(vukc_set_default_user, VUK_MSG_CMD(VUK_MSG_USER_MANAGER_REQ, VUK_OP_USER_DEFAULT))
