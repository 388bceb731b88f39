#pragma once
// Conversions of the protocol libraries' states, frames and codes into the
// SDK's own types. Each reads `in` and writes `out`; an input without a
// mapping leaves `out` as it was unless a fallback is named.
#include "KTypes.h"
#include "dorc.h"
#include "vukc_api.h"

class TypeHelper
{
public:
    TypeHelper() = delete;

    // Second protocol's connection state; unknown states give 17 with a warning.
    static void transform(const int &in, KChannelStatus &out);
    // Result of the vukp client; unknown results give 17 with a warning.
    static void transformV2(const vuk_ret_code_e &in, KChannelStatus &out);

    static void transformDorcVideoFrame(const dor_video_frame_s &in, KVideoFrame &out);
    // The second protocol's audio is always mono.
    static void transformDorcAudioFrame(const dor_audio_frame_s &in, KAudioFrame &out);
    static void transformVukcVideoFrame(const vuk_frame_s &in, KVideoFrame &out);
    static void transformVukcAudioFrame(const vuk_frame_s &in, KAudioFrame &out);

    static void transformDorcPtzCommand(const KPtzCommand &in, int &out);
    static void transformVukcPtzCommand(const KPtzCommand &in, vuk_cmd_ptz_e &out);
    static void transformLanServiceKind(const dor_lan_srv_e &in, int &out);
    static void transformSampleRate(const int &in, int &out);
};
