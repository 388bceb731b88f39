// Firmware upgrade and package import: header, chunks, end, and the burn.
#include "vukc_cmd_common.h"

#include "utl_log.h"

using namespace vukc_cmd;

namespace {
// Upgrade and import run similar steps under two message types; this helper and importCmd each
// keep their type in one place.
uint32_t upgradeCmd(uint32_t op)
{
    return VUK_MSG_CMD(VUK_MSG_UPGRADE_REQ, op);
}
uint32_t importCmd(uint32_t op)
{
    return VUK_MSG_CMD(VUK_MSG_IMPORT_FILE_REQ, op);
}
} // namespace

// No state is kept between these calls. The caller has to issue header, chunks, end and burn in
// that order and check each result itself.
extern "C" VUKC_EXPORT int vukc_ota_start(void *session, uint8_t channel, uint8_t *data, uint32_t data_len)
{
    return put(session, channel, upgradeCmd(VUK_OP_UPGRADE_START), data, data_len);
}

extern "C" VUKC_EXPORT int vukc_ota_start_transfer(void *session, uint8_t channel)
{
    return plain(session, channel, upgradeCmd(VUK_OP_UPGRADE_UPLOAD_START));
}

// Sends one chunk per call. No offset goes with it, so the order of the calls is all this layer
// conveys about its position.
extern "C" VUKC_EXPORT int vukc_ota_transfer_data(void *session, uint8_t channel, uint8_t *data, uint32_t data_len)
{
    return put(session, channel, upgradeCmd(VUK_OP_UPGRADE_DATA), data, data_len);
}

extern "C" VUKC_EXPORT int vukc_ota_stop_transfer(void *session, uint8_t channel)
{
    return plain(session, channel, upgradeCmd(VUK_OP_UPGRADE_UPLOAD_END));
}

// Returns with the result of the burn request itself; how far the burn has come is asked with
// vukc_ota_get_program_progress.
extern "C" VUKC_EXPORT int vukc_ota_start_program(void *session, uint8_t channel)
{
    return plain(session, channel, upgradeCmd(VUK_OP_UPGRADE_BURN));
}

// *progress is cleared before the request goes out, so a failed request or a reply under four
// bytes leaves 0. The return code is that of the request alone.
extern "C" VUKC_EXPORT int vukc_ota_get_program_progress(void *session, uint8_t channel, uint32_t *progress)
{
    if (!progress) {
        UTL_LOGE(VUKC_LOG_MODULE, "param is null");
        return VUK_ERR_INVALID_PARAM;
    }
    *progress = 0;
    uint8_t reply[8];
    // Goes in as the capacity of reply and is read afterwards as the length of the answer.
    uint32_t len = sizeof reply;
    const int rc = request(session, channel, upgradeCmd(VUK_OP_UPGRADE_BURN_PROGRESS), 0, 0, nullptr, 0, reply, &len);
    // The bounds keep out unfilled bytes and a length beyond the buffer. The value is
    // little-endian whatever the host: bytes 2c 01 00 00 give 0x2c + 0x100 = 300. The casts keep
    // the shift by 24 out of signed arithmetic.
    if (rc == VUK_OK && len >= 4 && len <= sizeof reply)
        *progress = uint32_t(reply[0]) | uint32_t(reply[1]) << 8 | uint32_t(reply[2]) << 16 | uint32_t(reply[3]) << 24;
    return rc;
}

extern "C" VUKC_EXPORT int vukc_ota_stop(void *session, uint8_t channel)
{
    return plain(session, channel, upgradeCmd(VUK_OP_UPGRADE_END));
}

// The import follows the upgrade's pattern of header, chunks and end, but has no burn or progress
// step here.
extern "C" VUKC_EXPORT int vukc_file_upload_start(void *session, uint8_t channel, uint8_t *data, uint32_t data_len)
{
    return put(session, channel, importCmd(VUK_OP_IMPORT_FILE_START), data, data_len);
}

extern "C" VUKC_EXPORT int vukc_file_upload_start_transfer(void *session, uint8_t channel)
{
    return plain(session, channel, importCmd(VUK_OP_IMPORT_FILE_DATA_START));
}

extern "C" VUKC_EXPORT int vukc_file_upload_transfer_data(void *session, uint8_t channel, uint8_t *data,
                                                          uint32_t data_len)
{
    return put(session, channel, importCmd(VUK_OP_IMPORT_FILE_DATA), data, data_len);
}

extern "C" VUKC_EXPORT int vukc_file_upload_stop_transfer(void *session, uint8_t channel)
{
    return plain(session, channel, importCmd(VUK_OP_IMPORT_FILE_DATA_END));
}

extern "C" VUKC_EXPORT int vukc_file_upload_stop(void *session, uint8_t channel)
{
    return plain(session, channel, importCmd(VUK_OP_IMPORT_FILE_END));
}
