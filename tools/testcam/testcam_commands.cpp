/*
 * Turns message bytes into a header and payload and back, checks request headers, and maps command
 * numbers and names to handlers. A request passes readMessage, then requestHeaderFault, then
 * findCommand; the Reply its handler returns is wrapped by replyMessage, which takes the tag from
 * the request. The command table is constant and shared by the lookups by number and by name.
 * Apart from the bytes they are given, the functions here keep no state between calls.
 */
#include "testcam_commands.h"

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace testcam {

namespace {

// Puts the value together byte by byte, lowest first, so p needs no alignment and the host's byte
// order does not matter: 9B 8A 7F 6E reads as 0x6E7F8A9B.
uint32_t rd32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// The mirror of rd32; both must keep the same byte order, or messages written here could not be
// read back.
void wr32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}

// Commands the camera answers, by command number.
const CommandEntry kCommands[] = {
    {0x10061000, answerLive, "live_video_start"},
    {0x10061001, answerLive, "live_video_stop"},
    {0x10061003, answerLive, "live_video_idr"},
    {0x10081000, answerLive, "live_audio_start"},
    {0x10081001, answerLive, "live_audio_stop"},
    {0x11001000, answerLive, "live_start"},
    {0x11001001, answerLive, "live_stop"},
    {0x11001003, answerLive, "live_idr"},
    {0x100A1000, answerOk, "talk_start"},
    {0x100A1001, answerOk, "talk_stop"},
    {0x100A1002, answerOk, "talk_data"},
    {0x11021000, answerVodQuery, "vod_query"},
    {0x11021001, answerVod, "vod_start"},
    {0x11021002, answerVod, "vod_stop"},
    {0x11021003, answerVod, "vod_pause"},
    {0x11021004, answerVod, "vod_resume"},
    {0x11021005, answerVod, "vod_seek"},
    {0x11021007, answerVod, "vod_download_start"},
    {0x11021008, answerVod, "vod_download_stop"},
    {0x11021009, answerVod, "vod_set_speed"},
    {0x11041000, answerVod, "download_start"},
    {0x11041001, answerVod, "download_stop"},
    {0x10101000, answerGet, "get_system_info"},
    {0x10101004, answerGet, "get_datetime"},
    {0x10101005, answerGet, "get_auto_maintain"},
    {0x10101006, answerGet, "get_audio"},
    {0x10101008, answerGet, "get_video"},
    {0x10101009, answerGet, "get_video_color"},
    {0x1010100A, answerGet, "get_video_osd"},
    {0x1010100E, answerGet, "get_ntp"},
    {0x10101015, answerGet, "get_qwt"},
    {0x10101017, answerGet, "get_motion_detect"},
    {0x10101018, answerGet, "get_human_detect"},
    {0x1010101D, answerGet, "get_lamp"},
    {0x1010101E, answerGet, "get_gb28181"},
    {0x1010101F, answerGet, "get_wifi_strength"},
    {0x10101021, answerGet, "get_cellular_strength"},
    {0x10101022, answerGet, "get_sound_detect"},
    {0x10121000, answerSet, "set_system_info"},
    {0x10121001, answerSet, "set_model"},
    {0x10121002, answerSet, "set_language"},
    {0x10121003, answerSet, "set_timezone"},
    {0x10121004, answerSet, "set_datetime"},
    {0x10121005, answerSet, "set_auto_maintain"},
    {0x10121006, answerSet, "set_audio"},
    {0x10121008, answerSet, "set_video"},
    {0x10121009, answerSet, "set_video_color"},
    {0x1012100A, answerSet, "set_video_osd"},
    {0x1012100E, answerSet, "set_ntp"},
    {0x10121015, answerSet, "set_qwt"},
    {0x10121017, answerSet, "set_motion_detect"},
    {0x10121018, answerSet, "set_human_detect"},
    {0x1012101D, answerSet, "set_lamp"},
    {0x1012101E, answerSet, "set_gb28181"},
    {0x10121022, answerSet, "set_sound_detect"},
    {0x10141004, answerOk, "set_default_user"},
    {0x10161000, answerStorageInfo, "get_storage_disk_info"},
    {0x10161001, answerFormat, "format_storage_disk"},
    {0x10181000, answerOk, "reboot"},
    {0x10181001, answerOk, "soft_reset"},
    {0x10181002, answerOk, "hard_reset"},
    {0x10181003, answerOk, "clear_custom_data"},
    {0x101A1000, answerOk, "ptz_stop"},
    {0x101A1001, answerOk, "ptz_up"},
    {0x101A1002, answerOk, "ptz_down"},
    {0x101A1003, answerOk, "ptz_left"},
    {0x101A1004, answerOk, "ptz_right"},
    {0x101A1005, answerOk, "ptz_left_up"},
    {0x101A1006, answerOk, "ptz_left_down"},
    {0x101A1007, answerOk, "ptz_right_up"},
    {0x101A1008, answerOk, "ptz_right_down"},
    {0x101A1009, answerOk, "ptz_focus_near"},
    {0x101A100A, answerOk, "ptz_focus_far"},
    {0x101A100B, answerOk, "ptz_zoom_tele"},
    {0x101A100C, answerOk, "ptz_zoom_wide"},
    {0x101A100D, answerOk, "ptz_init_lens"},
    {0x101A100E, answerOk, "ptz_focus_lock"},
    {0x101A100F, answerOk, "ptz_reset"},
    {0x101A1010, answerOk, "ptz_add_preset"},
    {0x101A1011, answerOk, "ptz_delete_preset"},
    {0x101A1012, answerOk, "ptz_call_preset"},
    {0x101E1000, answerTransfer, "ota_start"},
    {0x101E1001, answerTransfer, "ota_start_transfer"},
    {0x101E1002, answerTransfer, "ota_transfer_data"},
    {0x101E1003, answerTransfer, "ota_stop_transfer"},
    {0x101E1004, answerTransfer, "ota_start_program"},
    {0x101E1005, answerBurnProgress, "ota_get_program_progress"},
    {0x101E1006, answerTransfer, "ota_stop"},
    {0x10201000, answerTransfer, "file_upload_start"},
    {0x10201001, answerTransfer, "file_upload_start_transfer"},
    {0x10201002, answerTransfer, "file_upload_transfer_data"},
    {0x10201003, answerTransfer, "file_upload_stop_transfer"},
    {0x10201004, answerTransfer, "file_upload_stop"},
    {0x10221000, answerOk, "factory_test_mode"},
    {0x10221001, answerOk, "factory_test_speaker"},
    {0x10221002, answerOk, "factory_test_infrared_lamp"},
    {0x10221003, answerOk, "factory_test_white_lamp"},
    {0x10241000, answerOk, "open_mic"},
    {0x10241001, answerOk, "close_mic"},
    {0x10241004, answerOk, "ircut_day"},
    {0x10241005, answerOk, "ircut_night"},
    {0x1024100C, answerOk, "switch_sensor"},
};

} // namespace

// len covers header and payload together. After -1 or -2 h is untouched; after -3 h is filled in,
// so the caller can still answer with its tag, but payload keeps its old content.
int readMessage(const uint8_t *buf, size_t len, MsgHeader &h, std::vector<uint8_t> &payload)
{
    if (!buf || len < kMsgHeaderLen)
        return -1;
    if (rd32(buf) != kMsgFlag)
        return -2;
    h.version = buf[4];
    h.stream = buf[6];
    h.cmd = rd32(buf + 16);
    h.result = rd32(buf + 20);
    h.param = rd32(buf + 24);
    h.userdata = (uint64_t)rd32(buf + 32) | (uint64_t)rd32(buf + 36) << 32;
    h.dataLen = rd32(buf + 60);
    // Requests carry 0 in data_len; anything else must match what came.
    const size_t rest = len - kMsgHeaderLen;
    // With 74 bytes received, rest is 10: a data_len of 0 or 10 passes, 9 gives -3. The size limit
    // applies even when data_len is 0.
    if (rest > kMaxRequestPayload || (h.dataLen != 0 && h.dataLen != rest))
        return -3;
    payload.assign(buf + kMsgHeaderLen, buf + len);
    return 0;
}

// Works on the raw bytes because fields such as sid and seq are not kept in MsgHeader. It reads up
// to offset 63 without a length check, so readMessage must have accepted the size first. The text
// returned is a literal: the first fault found, not to be freed.
const char *requestHeaderFault(const uint8_t *msg, uint32_t cmd)
{
    // Fields a request leaves 0, by offset and size.
    static const struct {
        size_t at, size;
        const char *what;
    } zero[] = {{5, 1, "reserve is not 0"},       {7, 1, "encrypt is not 0"},
                {8, 4, "sid is not 0"},           {12, 4, "seq is not 0"},
                {20, 4, "result is not 0"},       {28, 4, "param2 is not 0"},
                {40, 8, "userdata2 is not 0"},    {48, 12, "reserve2 is not 0"},
                {60, 4, "data_len is not 0"}};
    if (msg[4] != 1)
        return "version is not 1";
    for (const auto &z : zero)
        for (size_t i = 0; i < z.size; ++i)
            if (msg[z.at + i])
                return z.what;
    // The upper half of a command number is its type: 0x10061003 gives 0x1006, a live-stream
    // command, so a stream number is allowed there.
    const uint32_t type = cmd >> 16;
    const bool live = type == 0x1006 || type == 0x1008 || type == 0x1100;
    if (msg[6] && !live)
        return "stream is not 0 outside a live-stream command";
    return nullptr;
}

// The buffer starts zeroed, so the reserved fields not written below go out as 0. h.dataLen is
// ignored; the field is taken from the payload's real size.
std::vector<uint8_t> writeMessage(const MsgHeader &h, const std::vector<uint8_t> &payload)
{
    std::vector<uint8_t> m(kMsgHeaderLen + payload.size(), 0);
    wr32(&m[0], kMsgFlag);
    m[4] = h.version;
    m[6] = h.stream;
    wr32(&m[16], h.cmd);
    wr32(&m[20], h.result);
    wr32(&m[24], h.param);
    wr32(&m[32], (uint32_t)h.userdata);
    wr32(&m[36], (uint32_t)(h.userdata >> 32));
    wr32(&m[60], (uint32_t)payload.size());
    // Without a payload m ends at the header, and m[kMsgHeaderLen] would index past its end.
    if (!payload.empty())
        memcpy(&m[kMsgHeaderLen], payload.data(), payload.size());
    return m;
}

// A linear search; the entry returned belongs to the constant table and stays valid for the whole
// run.
const CommandEntry *findCommand(uint32_t cmd)
{
    for (const CommandEntry &e : kCommands)
        if (e.cmd == cmd)
            return &e;
    return nullptr;
}

// Table names are tried first. A number need not be in the table, so a command without a handler
// can be given too. cmd is written only on success.
bool commandNumber(const std::string &name, uint32_t &cmd)
{
    for (const CommandEntry &e : kCommands)
        if (name == e.name) {
            cmd = e.cmd;
            return true;
        }
    // Twelve characters are enough for any 32-bit value: 4294967295 and 0xFFFFFFFF both take ten.
    if (name.empty() || name.size() > 12)
        return false;
    char *end = nullptr;
    errno = 0;
    // Base 0 lets the prefix choose: 0x10 gives 16, 10 gives 10, and a leading 0 means octal.
    // errno is cleared beforehand because strtoul sets it on overflow but does not reset it.
    const unsigned long v = strtoul(name.c_str(), &end, 0);
    // strtoul by itself skips leading spaces and accepts a sign, so the first character has to be
    // a digit. The comparison with 0xFFFFFFFF matters where unsigned long is wider than 32 bits.
    if (*end != '\0' || errno || v > 0xFFFFFFFFul || !isdigit((unsigned char)name[0]))
        return false;
    cmd = (uint32_t)v;
    return true;
}

// Kinds are matched exactly, case included; an unknown one returns false and leaves cmd alone.
bool noticeCommand(const std::string &kind, uint32_t &cmd)
{
    static const struct {
        const char *kind;
        uint32_t cmd;
    } kinds[] = {{"alarm", kAlarmPush}, {"format_progress", kFormatProgress}, {"reset_key", kResetKey}};
    for (const auto &k : kinds)
        if (kind == k.kind) {
            cmd = k.cmd;
            return true;
        }
    return false;
}

// The defaults of Reply make this kReplyOk with param 0 and no payload. The request body is not
// looked at and no state changes.
Reply answerOk(Context &, const MsgHeader &, const std::vector<uint8_t> &)
{
    Reply r;
    r.send = true;
    return r;
}

// A request 0x10061003 is answered as 0x10071003. The version stays at the header's default of 1
// whatever the request carried, and the tag is copied so the station can match the reply to its
// request.
std::vector<uint8_t> replyMessage(const MsgHeader &req, const Reply &r)
{
    MsgHeader h;
    h.stream = req.stream;
    h.cmd = req.cmd + 0x10000; // the response type follows its request type
    h.result = r.result;
    h.param = r.param;
    h.userdata = req.userdata;
    return writeMessage(h, r.payload);
}

} // namespace testcam
