#pragma once
// Behaviour switches of the test camera, from the command line or a small
// JSON file.
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "media_encode.h"

namespace testcam {

// How the camera bends its answer to one command.
struct CommandFault {
    int result = -1;                // >= 0: the reply's result code
    int resultTimes = 0;            // > 0: result bends only the first this many requests
    bool resultFromParam = false;   // the reply's result is the request's param
    std::vector<int> delayMs;       // reply delays, one per request in turn; the last one repeats
    int jitterMs = 0;               // a random further delay of 0 to this
    bool drop = false;              // no reply at all
    int laterDelayMs = 0;           // the messages that follow the reply wait this much longer
    bool wrongLen = false;          // the reply's data_len does not match its payload
    bool numbered = false;          // payload {"Seq":n}: the n-th request of this command
    bool hasPayload = false;        // payload replaces the canned one
    std::vector<uint8_t> payload;
};

// A message the camera pushes by itself some time after a login.
struct Notice {
    uint8_t channel = 0;
    uint32_t cmd = 0;
    uint32_t param = 0;
    int afterMs = 0;
    std::vector<uint8_t> payload;
};

struct Knobs {
    int preloginCode = 0;      // non-zero: every prelogin is refused with this code
    int loginCode = 0;         // non-zero: every login is refused with this code
    bool upgrading = false;    // logins are refused as by a camera that upgrades (-5)
    int maxConnect = 0;        // logged-in peers allowed; 0 = no limit (-2 beyond)
    bool silent = false;       // answers nothing at all
    bool silentAfterLogin = false; // answers the login, then nothing
    int logoutAfterMs = -1;    // >= 0: sends "logout" this long after a login
    int answerDelayMs = 0;     // every login answer waits this long
    int bitrateKbps = 0;       // live and playback pictures padded to this rate; 0 = as recorded
    int bufferFullEvery = 0;   // every n-th upgrade or import chunk (n >= 2) is answered 125; 0 = never
    int bufferFullMs = 0;      // the chunks of a transfer are answered 125 for this long from its first one
    std::vector<int> formatProgress; // what a format reports, 20 ms apart; empty: 25, 50, 75, 100
    std::vector<int> burnProgress;   // burn progress answers in turn, the last repeating; empty = 0, 25, ... 100
    int silentAfterChunks = 0; // after this many upgrade or import chunks the camera answers nothing; 0 = never
    int badReplies = 0;        // after the login, this many messages the station must refuse
    std::map<uint32_t, CommandFault> commands; // by command number
    std::vector<Notice> notices;
    MediaShape media;          // what the media messages vary
};

constexpr size_t kMaxNotices = 64;
constexpr size_t kMaxFormatProgress = 16;
constexpr int kMinBitrateKbps = 100;
constexpr int kMaxBitrateKbps = 100000;

// 0 (the recording as it is) or kMinBitrateKbps to kMaxBitrateKbps.
inline bool bitrateAllowed(int kbps)
{
    return kbps == 0 || (kbps >= kMinBitrateKbps && kbps <= kMaxBitrateKbps);
}
constexpr size_t kMaxFaultPayload = 65536;

// One command's fault from a JSON object with any of the keys "result",
// "result_times", "delay_ms" (a number or an array of numbers), "jitter_ms", "later_delay_ms", "drop",
// "wrong_len", "result_from_param", "numbered", "payload" (text) and
// "payload_hex". name: a command's name or its number (decimal or 0x hex).
bool parseCommandFault(const std::string &name, const std::string &json, Knobs &k, std::string &err);

// Reads a JSON object with any of the keys "prelogin_code", "login_code",
// "max_connect", "logout_after_ms", "answer_delay_ms", "bitrate_kbps",
// "buffer_full_every", "buffer_full_ms", "silent_after_chunks", "bad_replies" (integers), "format_progress"
// (1 to 16 values of -1 to 100, the progress a format reports),
// "burn_progress" (1 to 64 percentages 0 to 1000 the burn progress queries
// answer in turn) and
// "upgrading", "silent", "silent_after_login" (true or false), "commands"
// (an object of command name or number to its fault) and "notices" (an array
// of {"kind": "alarm"|"format_progress"|"reset_key", "channel", "after_ms",
// "param", "payload"}) and "media" (an object with "v1_struct_size" 32 to 1024,
// "audio_channels" 0 to 2, "audio_codec_id" 32 bits, "header_stream" -1 to
// 255, "picture_types" an array of 1 (P), 2 (B) and 3 (VIDR), and
// "empty_description" true or false). Unknown keys,
// wrong types and values out of range are refused with a message in err and
// change nothing; keys not given keep their value in k.
bool parseKnobs(const std::string &json, Knobs &k, std::string &err);
bool loadKnobsFile(const std::string &path, Knobs &k, std::string &err);

} // namespace testcam
