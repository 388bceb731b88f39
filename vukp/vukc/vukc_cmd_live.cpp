// Live streams, talk, playback and file download.
#include "vukc_cmd_common.h"

using namespace vukc_cmd;

namespace {

// Version 1 cameras run audio and video as separate streams.
bool twoStreams(void *session)
{
    // The lookup answers 0 for a session that is not running, and that counts as two streams as
    // well.
    return protoVersion(session) < 2;
}

// Puts the stream number into the header and leaves param at 0. plain takes param before stream,
// hence the changed argument order.
int streamCmd(void *session, uint8_t channel, uint8_t stream, uint32_t cmd)
{
    return plain(session, channel, cmd, 0, stream);
}

} // namespace

// From version 2 on, one request covers audio and video. Below that, audio is started first and
// video is not tried if audio fails, so an error from the first step leaves nothing to undo.
extern "C" VUKC_EXPORT int vukc_live_start(void *session, uint8_t channel, uint8_t stream)
{
    if (!twoStreams(session))
        return streamCmd(session, channel, stream, VUK_MSG_CMD(VUK_MSG_LIVE_REQ, VUK_OP_LIVE_START));
    int rc = streamCmd(session, channel, stream, VUK_MSG_CMD(VUK_MSG_LIVE_AUDIO_REQ, VUK_OP_LIVE_AUDIO_START));
    if (rc != VUK_OK)
        return rc;
    rc = streamCmd(session, channel, stream, VUK_MSG_CMD(VUK_MSG_LIVE_VIDEO_REQ, VUK_OP_LIVE_VIDEO_START));
    if (rc != VUK_OK) // leave no half-open stream behind; the video failure is what counts
        streamCmd(session, channel, stream, VUK_MSG_CMD(VUK_MSG_LIVE_AUDIO_REQ, VUK_OP_LIVE_AUDIO_STOP));
    return rc;
}

// With two streams both stops are sent before either result is looked at, so a failed video stop
// does not keep the audio stop from going out.
extern "C" VUKC_EXPORT int vukc_live_stop(void *session, uint8_t channel, uint8_t stream)
{
    if (!twoStreams(session))
        return streamCmd(session, channel, stream, VUK_MSG_CMD(VUK_MSG_LIVE_REQ, VUK_OP_LIVE_STOP));
    const int video = streamCmd(session, channel, stream, VUK_MSG_CMD(VUK_MSG_LIVE_VIDEO_REQ, VUK_OP_LIVE_VIDEO_STOP));
    const int audio = streamCmd(session, channel, stream, VUK_MSG_CMD(VUK_MSG_LIVE_AUDIO_REQ, VUK_OP_LIVE_AUDIO_STOP));
    // The video code wins when both fail. Video VUK_OK with audio 111 returns 111; video 109 with
    // audio 111 returns 109.
    return video != VUK_OK ? video : audio;
}

// In version 1 the video stream stands alone, so the IDR operation is found under the live-video
// type; from version 2 on it belongs to the combined live request.
extern "C" VUKC_EXPORT int vukc_live_request_iframe(void *session, uint8_t channel, uint8_t stream)
{
    const uint32_t cmd = protoVersion(session) == 1 ? VUK_MSG_CMD(VUK_MSG_LIVE_VIDEO_REQ, VUK_OP_LIVE_VIDEO_IDR)
                                                    : VUK_MSG_CMD(VUK_MSG_LIVE_REQ, VUK_OP_LIVE_IDR);
    return streamCmd(session, channel, stream, cmd);
}

extern "C" VUKC_EXPORT int vukc_talk_start(void *session, uint8_t channel)
{
    return plain(session, channel, VUK_MSG_CMD(VUK_MSG_TALK_REQ, VUK_OP_TALK_START));
}

extern "C" VUKC_EXPORT int vukc_talk_stop(void *session, uint8_t channel)
{
    return plain(session, channel, VUK_MSG_CMD(VUK_MSG_TALK_REQ, VUK_OP_TALK_STOP));
}

// Goes through put, so a null or empty chunk is refused with 108 or 109 before anything is sent.
extern "C" VUKC_EXPORT int vukc_talk_send_data(void *session, uint8_t channel, uint8_t *data, uint32_t data_len)
{
    return put(session, channel, VUK_MSG_CMD(VUK_MSG_TALK_REQ, VUK_OP_TALK_DATA), data, data_len);
}

// Defines one exported playback function. The id travels in the header parameter, and since
// optional does the sending, a null param or a len of 0 is no error but a request with the header
// alone.
#define VUKC_VOD_WITH_PAYLOAD(name, op)                                                                      \
    extern "C" VUKC_EXPORT int name(void *session, uint8_t channel, uint32_t id, uint8_t *param, uint32_t len) \
    {                                                                                                        \
        return optional(session, channel, VUK_MSG_CMD(VUK_MSG_VOD_REQ, op), id, param, len);                    \
    }
// The variant for operations that need nothing beyond the id; plain carries it in the header
// parameter.
#define VUKC_VOD_PLAIN(name, op)                                                      \
    extern "C" VUKC_EXPORT int name(void *session, uint8_t channel, uint32_t id)      \
    {                                                                                 \
        return plain(session, channel, VUK_MSG_CMD(VUK_MSG_VOD_REQ, op), id);             \
    }

// The result of vukc_vod_query comes back twice: as the reply to the request, which has no buffer
// for it here, and through vod_query_cb in the dispatcher. A caller that wants the data needs the
// callback.
VUKC_VOD_WITH_PAYLOAD(vukc_vod_query, VUK_OP_VOD_QUERY)
VUKC_VOD_WITH_PAYLOAD(vukc_vod_start, VUK_OP_VOD_START)
VUKC_VOD_WITH_PAYLOAD(vukc_vod_seek, VUK_OP_VOD_SEEK)
VUKC_VOD_WITH_PAYLOAD(vukc_vod_download_start, VUK_OP_VOD_DOWNLOAD_START)
VUKC_VOD_WITH_PAYLOAD(vukc_vod_set_speed, VUK_OP_VOD_SET_SPEED)
VUKC_VOD_PLAIN(vukc_vod_stop, VUK_OP_VOD_STOP)
VUKC_VOD_PLAIN(vukc_vod_pause, VUK_OP_VOD_PAUSE)
VUKC_VOD_PLAIN(vukc_vod_resume, VUK_OP_VOD_RESUME)
VUKC_VOD_PLAIN(vukc_vod_download_stop, VUK_OP_VOD_DOWNLOAD_STOP)

extern "C" VUKC_EXPORT int vukc_download_start(void *session, uint8_t channel, uint8_t *param, uint32_t len)
{
    // Download has no id, so the header parameter is 0 and any details must be in the payload.
    return optional(session, channel, VUK_MSG_CMD(VUK_MSG_DOWNLOAD_REQ, VUK_OP_DOWNLOAD_START), 0, param, len);
}

extern "C" VUKC_EXPORT int vukc_download_stop(void *session, uint8_t channel)
{
    return plain(session, channel, VUK_MSG_CMD(VUK_MSG_DOWNLOAD_REQ, VUK_OP_DOWNLOAD_STOP));
}
