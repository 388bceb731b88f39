/*
 * Takes each message received from the transport, splits it into header and payload, and routes it
 * by transport stream to the live, playback, download or command handler. Media is decoded into a
 * vuk_frame_s before it reaches the user's callback, while command replies go back to the waiting
 * request by the tag in their header. The callback table and the reply function come from two
 * atomics that vukc_dispatch_bind sets, with the library's own as fallback. Handlers run on the
 * calling thread and pass on pointers into the received buffer.
 */
#include "vukc_dispatch.h"

#include <atomic>
#include <string.h>

#include "utl_log.h"
#include "vukc_cmd_defs.h"
#include "vukc_lifecycle.h"
#include "vukc_media_decode.h"
#include "vukc_request_engine.h"

namespace {

const char kModule[] = "VUKC";

std::atomic<const vukc_param_s *> g_param{nullptr};
std::atomic<vukc_reply_fn> g_reply{nullptr};

// One received message for the length of its handling. The header is a copy, but payload points
// into the transport's buffer and is not owned.
struct Message {
    void *session;
    uint8_t channel;
    vuk_msg_header_s header;
    uint8_t *payload; // null when empty
    uint32_t len;
    void *private_data;
};

void unknownCmd(const Message &m)
{
    UTL_LOG_LATCHED(VUK_LOG_LEVEL_WARN, kModule, m.session, "recv unknown cmd", "session %p recv unknown cmd %x",
                    m.session, m.header.cmd);
}

// Logs why a media header gave no frame; true when it gave one.
bool decoded(const Message &m, int rc)
{
    // Reads payload[1], so only messages with a payload may come here; onLive and onVod both deal
    // with a null payload first.
    if (rc == VUK_DECODE_BAD_TYPE)
        UTL_LOG_LATCHED(VUK_LOG_LEVEL_WARN, kModule, m.session, "recv unknown frame type",
                        "session %p recv unknown frame type %x", m.session, m.payload[1]);
    else if (rc == VUK_DECODE_BAD_LENGTH)
        UTL_LOG_LATCHED(VUK_LOG_LEVEL_WARN, kModule, m.session, "drop frame not fitting",
                        "session %p cmd %x drop frame not fitting %u bytes", m.session, m.header.cmd, m.len);
    return rc == VUK_DECODE_OK;
}

// Without a callback nothing is decoded and even an unknown command goes unlogged. The formats
// differ by command: combined frames come under the live response type, version 1 video and audio
// under their own request types.
void onLive(const vukc_param_s &p, const Message &m)
{
    if (!p.live_data_cb || !m.payload)
        return;
    vuk_frame_s frame;
    int rc;
    switch (m.header.cmd) {
    case VUK_MSG_CMD(VUK_MSG_LIVE_RSP, VUK_OP_LIVE_DATA):
        rc = vuk_decode_frame(m.payload, m.len, &frame);
        break;
    case VUK_MSG_CMD(VUK_MSG_LIVE_VIDEO_REQ, VUK_OP_LIVE_VIDEO_DATA):
        rc = vuk_decode_v1_video(m.payload, m.len, &frame);
        break;
    case VUK_MSG_CMD(VUK_MSG_LIVE_AUDIO_REQ, VUK_OP_LIVE_AUDIO_DATA):
        rc = vuk_decode_v1_audio(m.payload, m.len, &frame);
        break;
    case VUK_MSG_CMD(VUK_MSG_LIVE_VIDEO_REQ, VUK_OP_LIVE_VIDEO_ENCODE_INFO):
        // The encode info has no media header to decode: the whole payload becomes the frame's
        // data, and the memset gives the fields not set here a defined 0.
        memset(&frame, 0, sizeof frame);
        frame.type = VUK_FRAME_SDP;
        frame.length = m.len;
        frame.data = m.payload;
        rc = VUK_DECODE_OK;
        break;
    default:
        unknownCmd(m);
        return;
    }
    // The live stream is the one the header names, not the transport's.
    if (decoded(m, rc))
        p.live_data_cb(m.session, m.channel, m.header.stream, &frame, m.private_data);
}

void onVod(const vukc_param_s &p, const Message &m)
{
    if (m.header.cmd != VUK_MSG_CMD(VUK_MSG_VOD_RSP, VUK_OP_VOD_DATA)) {
        unknownCmd(m);
        return;
    }
    if (!p.vod_data_cb)
        return;
    // An empty message is reported with a null frame, so the callback must accept one. A frame
    // that fails to decode is dropped instead, so null does not stand for a bad frame.
    if (!m.payload) {
        p.vod_data_cb(m.session, m.channel, m.header.param, nullptr, m.private_data);
        return;
    }
    vuk_frame_s frame;
    if (decoded(m, vuk_decode_frame(m.payload, m.len, &frame)))
        p.vod_data_cb(m.session, m.channel, m.header.param, &frame, m.private_data);
}

void onDownload(const vukc_param_s &p, const Message &m)
{
    if (m.header.cmd != VUK_MSG_CMD(VUK_MSG_DOWNLOAD_RSP, VUK_OP_DOWNLOAD_DATA)) {
        unknownCmd(m);
        return;
    }
    // File data is passed on undecoded; an empty message arrives as null with length 0.
    if (p.download_data_cb)
        p.download_data_cb(m.session, m.channel, m.payload, m.len, m.private_data);
}

// A reply without a tag belongs to a request that awaited none.
void toRequest(const Message &m)
{
    if (!m.header.userdata)
        return;
    vukc_reply_fn reply = g_reply.load(std::memory_order_acquire);
    (reply ? reply : vuk_msg_userdata_signal)(m.session, m.header.userdata, &m.header, m.payload, m.len);
}

// The order of the tests matters: the commands with a callback of their own must come before the
// range test, which would hand any of them whose type lies in the range to toRequest.
void onCommand(const vukc_param_s &p, const Message &m)
{
    const uint32_t cmd = m.header.cmd;
    const uint32_t type = VUK_MSG_CMD_TYPE(cmd);
    if (type == VUK_MSG_ALARM_PUSH_REQ) {
        if (p.alarm_cb && m.payload)
            p.alarm_cb(m.session, m.channel, m.payload, m.len, m.private_data);
    } else if (cmd == VUK_MSG_CMD(VUK_MSG_STORAGE_MANAGER_RSP, VUK_OP_STORAGE_FORMAT_PROGRESS)) {
        if (p.disk_format_cb)
            p.disk_format_cb(m.session, int(m.header.param), m.private_data);
    } else if (cmd == VUK_MSG_CMD(VUK_MSG_HW_KEY_STATUS_REQ, VUK_HW_KEY_RESET)) {
        if (p.reset_key_cb)
            p.reset_key_cb(m.session, int(m.header.param), m.private_data);
    } else if (cmd == VUK_MSG_CMD(VUK_MSG_VOD_RSP, VUK_OP_VOD_QUERY)) {
        // The same result wakes the query and reaches the callback.
        toRequest(m);
        if (p.vod_query_cb && m.payload)
            p.vod_query_cb(m.session, m.channel, m.header.param, m.payload, m.len, m.private_data);
    } else if (type >= VUK_MSG_LOGIN_REQ && type < VUK_MSG_MAX) {
        toRequest(m);
    } else {
        unknownCmd(m);
    }
}

} // namespace

// Only the pointer to param is kept, so the struct must outlive its binding. Null for either
// argument brings back vukc_param_get or vuk_msg_userdata_signal.
extern "C" void vukc_dispatch_bind(const vukc_param_s *param, vukc_reply_fn reply)
{
    g_param.store(param, std::memory_order_release);
    g_reply.store(reply, std::memory_order_release);
}

extern "C" void _func_recv_data_callback(void *session, uint8_t channel, uint8_t stream, uint8_t *data,
                                         uint32_t data_len, void *private_data)
{
    // Must stay first: the header copy and the payload length below rely on a message that passed
    // this check.
    if (!vuk_check_session_msg_valid(session, data, data_len))
        return;
    Message m;
    m.session = session;
    m.channel = channel;
    // Copied rather than cast, since the transport's buffer need not be aligned for the struct.
    memcpy(&m.header, data, sizeof m.header);
    // The length is the one the header states, not the transport's count.
    m.len = m.header.data_len;
    m.payload = m.len ? data + VUK_MSG_HEADER_LEN : nullptr;
    m.private_data = private_data;

    // Each message works on its own copy of the table, so a new binding takes effect with the next
    // message and not halfway through this one.
    vukc_param_s p;
    if (const vukc_param_s *bound = g_param.load(std::memory_order_acquire))
        p = *bound;
    else
        vukc_param_get(&p);

    // Every stream number up to VUK_STREAM_LIVE_MAX is live. VUK_STREAM_MAX is dropped without a
    // log entry; other unmatched numbers are logged as errors.
    if (stream <= VUK_STREAM_LIVE_MAX)
        onLive(p, m);
    else if (stream == VUK_STREAM_VOD)
        onVod(p, m);
    else if (stream == VUK_STREAM_DOWNLOAD)
        onDownload(p, m);
    else if (stream == VUK_STREAM_CMD)
        onCommand(p, m);
    else if (stream != VUK_STREAM_MAX)
        UTL_LOG_LATCHED(VUK_LOG_LEVEL_ERROR, kModule, session, "unknown stream", "unknown stream 0x%x", stream);
}
