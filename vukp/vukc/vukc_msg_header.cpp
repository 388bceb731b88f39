/*
 * Fills in the header of outgoing messages and checks that a received buffer is exactly one whole
 * message. The struct is copied to and from the wire without conversion, so the compile-time
 * checks below pin its size, offsets and byte order.
 */
#include "vukc_msg_header.h"

#include <stddef.h>
#include <string.h>

#include "utl_log.h"

static_assert(sizeof(vuk_msg_header_s) == VUK_MSG_HEADER_LEN, "wire header is 64 bytes");
// The size alone would not reveal fields that changed places.
static_assert(offsetof(vuk_msg_header_s, cmd) == 16 && offsetof(vuk_msg_header_s, userdata) == 32 &&
                  offsetof(vuk_msg_header_s, data_len) == 60,
              "wire offsets");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the header is sent as laid out in memory");

namespace {
const char kModule[] = "VUKC";
}

extern "C" void vuk_msg_header_init(vuk_msg_header_s *header, uint32_t cmd, uint8_t channel, uint8_t stream,
                                    uint8_t encrypt, uint32_t param, uint64_t userdata, uint32_t data_len)
{
    (void)channel;
    if (!header)
        return;
    // Also clears fields not set below, such as sid, seq and result; callers build the header on
    // the stack, and leftover bytes would otherwise be sent.
    memset(header, 0, sizeof *header);
    header->flag = VUK_MSG_FLAG;
    header->version = VUK_MSG_VERSION;
    header->stream = stream;
    header->encrypt = encrypt;
    header->cmd = cmd;
    header->param = param;
    header->userdata = userdata;
    header->data_len = data_len;
}

extern "C" int vuk_check_session_msg_valid(const void *session, const uint8_t *data, uint32_t data_len)
{
    // Must come first: the copy below reads 64 bytes.
    if (!data || data_len < VUK_MSG_HEADER_LEN) {
        UTL_LOG_LATCHED(VUK_LOG_LEVEL_ERROR, kModule, session, "invalid msg", "invalid msg %p-%u",
                        static_cast<const void *>(data), data_len);
        return 0;
    }
    vuk_msg_header_s h;
    memcpy(&h, data, sizeof h);
    if (h.flag != VUK_MSG_FLAG) {
        UTL_LOG_LATCHED(VUK_LOG_LEVEL_ERROR, kModule, session, "invalid msg flag", "invalid msg flag %x", h.flag);
        return 0;
    }
    // An exact match: with data_len 100 only a 164-byte message passes, neither a cut one nor one
    // with trailing bytes.
    if (uint64_t(VUK_MSG_HEADER_LEN) + h.data_len != data_len) {
        UTL_LOG_LATCHED(VUK_LOG_LEVEL_ERROR, kModule, session, "invalid msg length", "invalid msg length %d, %u, %u",
                        VUK_MSG_HEADER_LEN, h.data_len, data_len);
        return 0;
    }
    return 1;
}

extern "C" int vuk_check_msg_valid(const uint8_t *data, uint32_t data_len)
{
    return vuk_check_session_msg_valid(nullptr, data, data_len);
}
