/*
 * Translates connection states, result codes, frames and sample rates of two protocol libraries
 * into the SDK's types, and PTZ commands in the opposite direction. The functions share no state
 * and do not call one another: each fills a destination that the caller owns. The two status
 * conversions fall back to KCS_FAILED for a value they do not list, whereas several others then
 * skip the write, so a caller that wants to notice this has to initialise the destination first.
 */
#include "TypeHelper.h"

#include <QtGlobal>

void TypeHelper::transform(const int &in, KChannelStatus &out)
{
    // Indexed by state minus one, so the order of the entries is the mapping: 1 gives
    // KCS_CONNECTED, 4 gives KCS_AUTH_FAILED and 10 gives KCS_UPGRADING. The range check below has
    // to follow the table's length; 0 and 11 take the fallback.
    static const KChannelStatus kStates[] = {KCS_CONNECTED,     KCS_NO_SERVICE,    KCS_CONN_LIMIT,
                                             KCS_AUTH_FAILED,   KCS_CONNECT_TIMEOUT, KCS_CLOSED_LOCAL,
                                             KCS_CLOSED_REMOTE, KCS_ABNORMAL_DISCONNECT, KCS_OUT_OF_MEMORY,
                                             KCS_UPGRADING};
    if (in >= 1 && in <= 10) {
        out = kStates[in - 1];
        return;
    }
    qWarning("status = %d", in);
    out = KCS_FAILED;
}

void TypeHelper::transformV2(const vuk_ret_code_e &in, KChannelStatus &out)
{
    switch (in) {
    case VUK_OK: out = KCS_CONNECTED; return;
    case VUK_ERR_INVALID_CHANNEL: out = KCS_NO_SERVICE; return;
    case VUK_ERR_INVALID_KEY: out = KCS_INVALID_KEY; return;
    case VUK_ERR_INVALID_DID: out = KCS_INVALID_DEVICE_ID; return;
    case VUK_ERR_TIMEOUT: out = KCS_CONNECT_TIMEOUT; return;
    case VUK_ERR_CONN_EXCEED_MAX: out = KCS_CONN_LIMIT; return;
    case VUK_ERR_CONN_ACTIVE_CLOSE: out = KCS_CLOSED_LOCAL; return;
    case VUK_ERR_CONN_PASSIVE_CLOSE: out = KCS_CLOSED_REMOTE; return;
    case VUK_ERR_CONN_ABNORMAL_CLOSE: out = KCS_ABNORMAL_DISCONNECT; return;
    case VUK_ERR_UNAUTHORIZED: out = KCS_UNAUTHORIZED; return;
    case VUK_ERR_AUTHORIZE_FAIL: out = KCS_AUTH_FAILED; return;
    case VUK_ERR_NO_MEMORY: out = KCS_OUT_OF_MEMORY; return;
    case VUK_ERR_DEVICE_UPGRADING: out = KCS_UPGRADING; return;
    // Listed results have returned by now, so what follows the switch is the fallback alone.
    default: break;
    }
    qWarning("status = %d", static_cast<int>(in));
    out = KCS_FAILED;
}

void TypeHelper::transformDorcVideoFrame(const dor_video_frame_s &in, KVideoFrame &out)
{
    out.data = in.data;
    out.length = in.length;
    out.codec = in.codec;
    out.width = in.width;
    out.height = in.height;
    out.framerate = in.framerate;
    out.bitrate = in.bitrate;
    out.frameType = in.frame_type;
    out.pts = in.pts;
}

void TypeHelper::transformDorcAudioFrame(const dor_audio_frame_s &in, KAudioFrame &out)
{
    out.data = in.data;
    out.length = in.length;
    out.codec = in.codec;
    out.sampleRate = in.sample_rate;
    out.bitWidth = in.bit_width;
    out.channels = 1;
    out.pts = in.pts;
}

void TypeHelper::transformVukcVideoFrame(const vuk_frame_s &in, KVideoFrame &out)
{
    out.data = in.data;
    out.length = in.length;
    // An id of 5 is copied, while 6 keeps the codec already in `out` although the other fields are
    // replaced.
    if (in.video.codec_id <= 5)
        out.codec = in.video.codec_id;
    out.width = in.video.width;
    out.height = in.video.height;
    out.framerate = in.video.framerate;
    out.bitrate = in.video.bitrate;
    out.frameType = in.type;
    out.pts = in.video.pts;
}

void TypeHelper::transformVukcAudioFrame(const vuk_frame_s &in, KAudioFrame &out)
{
    out.data = in.data;
    out.length = in.length;
    if (in.audio.codec_id <= 5)
        out.codec = in.audio.codec_id;
    out.sampleRate = in.audio.sample_rate;
    // Handled like the codec id: 2 is copied, 3 keeps the earlier width.
    if (in.audio.bit_width <= 2)
        out.bitWidth = in.audio.bit_width;
    out.channels = in.audio.chn_cnt;
    out.pts = in.audio.pts;
}

void TypeHelper::transformDorcPtzCommand(const KPtzCommand &in, int &out)
{
    // Relies on the numeric order of KPtzCommand: a value between the two bounds goes out as its
    // own number.
    if (in >= KPTZ_STOP && in <= KPTZ_DORC_ONLY)
        out = in;
}

void TypeHelper::transformVukcPtzCommand(const KPtzCommand &in, vuk_cmd_ptz_e &out)
{
    // The cast keeps the number, so both enums have to agree on the values from KPTZ_STOP to
    // KPTZ_RESET.
    if (in >= KPTZ_STOP && in <= KPTZ_RESET)
        out = static_cast<vuk_cmd_ptz_e>(in);
}

void TypeHelper::transformLanServiceKind(const dor_lan_srv_e &in, int &out) { out = static_cast<int>(in); }

void TypeHelper::transformSampleRate(const int &in, int &out)
{
    // The listed rates pass through unchanged; 96000, for example, writes nothing.
    switch (in) {
    case 8000:
    case 11025:
    case 16000:
    case 22050:
    case 24000:
    case 32000:
    case 44100:
    case 48000: out = in; return;
    default: return;
    }
}
