// System, storage and PTZ commands.
#include "vukc_cmd_common.h"

#include "utl_log.h"

using namespace vukc_cmd;

extern "C" VUKC_EXPORT int vukc_reboot(void *session, uint8_t channel)
{
    return plain(session, channel, VUK_MSG_CMD(VUK_MSG_SYSTEM_MANAGER_REQ, VUK_OP_SYSTEM_REBOOT));
}

// Any nonzero full_reset means the hard reset. The operation alone carries the choice; the header
// parameter stays 0.
extern "C" VUKC_EXPORT int vukc_reset(void *session, uint8_t channel, uint32_t full_reset)
{
    const uint32_t op = full_reset ? VUK_OP_SYSTEM_HARD_RESET : VUK_OP_SYSTEM_SOFT_RESET;
    return plain(session, channel, VUK_MSG_CMD(VUK_MSG_SYSTEM_MANAGER_REQ, op));
}

extern "C" VUKC_EXPORT int vukc_clear_custom_data(void *session, uint8_t channel)
{
    return plain(session, channel, VUK_MSG_CMD(VUK_MSG_SYSTEM_MANAGER_REQ, VUK_OP_SYSTEM_CLEAR_CUSTOM));
}

// The return value covers the reply to this request only. Progress messages arrive separately and
// reach disk_format_cb through the dispatcher.
extern "C" VUKC_EXPORT int vukc_format_storage_disk(void *session, uint8_t channel)
{
    return plain(session, channel, VUK_MSG_CMD(VUK_MSG_STORAGE_MANAGER_REQ, VUK_OP_STORAGE_FORMAT));
}

// cmd is an offset from VUK_OP_PTZ_STOP: 0 is the stop operation itself, 1 the operation after it.
// The unsigned cast lets one comparison catch negative values too, as -1 becomes 4294967295.
extern "C" VUKC_EXPORT int vukc_ptz_control(void *session, uint8_t channel, vuk_cmd_ptz_e cmd, int speed)
{
    // The camera judges command and speed; only a value that would leave the
    // PTZ message type is refused here.
    if (uint32_t(cmd) > VUK_OP_PTZ_MAX - VUK_OP_PTZ_STOP) {
        UTL_LOGE(VUKC_LOG_MODULE, "invalid ptz cmd %u", uint32_t(cmd));
        return VUK_ERR_INVALID_PARAM;
    }
    // speed keeps its bit pattern in the unsigned parameter: 5 stays 5, -1 travels as 0xffffffff.
    return plain(session, channel, VUK_MSG_CMD(VUK_MSG_PTZ_CTRL_REQ, VUK_OP_PTZ_STOP + uint32_t(cmd)),
                 uint32_t(speed));
}

// Here op is a complete operation number, not an offset, so no range check is needed; put refuses
// a null or empty payload.
#define VUKC_PRESET(name, op)                                                                         \
    extern "C" VUKC_EXPORT int name(void *session, uint8_t channel, uint8_t *data, uint32_t data_len) \
    {                                                                                                 \
        return put(session, channel, VUK_MSG_CMD(VUK_MSG_PTZ_CTRL_REQ, op), data, data_len);              \
    }

VUKC_PRESET(vukc_ptz_add_preset, VUK_OP_PTZ_ADD_PRESET)
VUKC_PRESET(vukc_ptz_delete_preset, VUK_OP_PTZ_DELETE_PRESET)
VUKC_PRESET(vukc_ptz_call_preset, VUK_OP_PTZ_CALL_PRESET)
