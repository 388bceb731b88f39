// Every request function of the client against the test camera: what the
// camera received (command, param, stream, payload, tag), what came back,
// and the argument refusals that send nothing.
#include <functional>
#include <set>

#include "cam_fixture.h"

namespace {

using camtest::Cam;
using camtest::hexOf;
using camtest::Rec;

// Registered during static initialisation, so it is in place before the tests run: its SetUp
// enters the private network namespace and writes the deployment file with the keys before any
// camera process starts. The variable exists only to make the call happen; googletest owns and
// deletes the environment.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new camtest::KeysEnv);

// Not zero, so a request whose channel was lost on the way cannot pass the channel comparison.
constexpr uint8_t kChannel = 1;

// Param comes before stream, so {0x11001000, 0, 1} means param 0 and stream 1. Whatever a row
// leaves out is still compared: a bare {0x10181000} demands param 0, stream 0 and an empty
// payload.
struct Want {
    Want(uint32_t c, uint32_t p = 0, uint32_t st = 0, std::string pl = std::string())
        : cmd(c), param(p), stream(st), payload(std::move(pl))
    {
    }
    uint32_t cmd, param, stream;
    // Compared as text with the camera's record, so both sides must write hex in the same form.
    std::string payload; // hex
};

// The sessions of one camera, one per connect version word.
struct Sessions {
    // The session behind the PLAIN, GET and DATA rows; the others serve only rows whose request
    // depends on the version.
    void *v2 = nullptr;   // 0x00020002
    // Live start and stop each become two requests here, one for audio and one for video.
    void *v1 = nullptr;   // 0x00020001: command protocol 1
    // An I-frame request goes out as 0x11001003 on this session, not as the 0x10061003 of v1.
    void *v0 = nullptr;   // 0x00020000: low half 0
    // Live start uses the same command here as on v2.
    void *l1 = nullptr;   // 0x00010002: login version 1
};

// Picks the buffer and the refusal checks of a row. Get is handed the reply buffer and the others
// the request body; Get and Data are first tried with bad arguments, while Plain and Special go
// straight to the real call.
enum Family { Plain, Get, Data, Special };

// One call and everything it must cause. The return code and the sent requests are independent: a
// row may expect an error although its request reached the camera, because the camera itself
// refused it.
struct Row {
    const char *name;
    Family family;
    // One signature for all families; each lambda takes what it needs. Data rows read len and
    // ignore rsplen. Get rows do the reverse, with rsplen holding the capacity on entry and the
    // reply length on return.
    std::function<int(const Sessions &, uint8_t *data, uint32_t len, uint32_t *rsplen)> call;
    // In the order the camera must record them. An empty list means the call must send nothing.
    std::vector<Want> sent;
    int rc = VUK_OK;
    const char *replyKey = nullptr; // get: a key of the JSON reply
};

// Valid JSON of 11 bytes, which therefore shows up as 22 hex digits in the record. The test sends
// this text and DATA_RC expects it, so both must keep using the same constant.
const std::string kBody = "{\"Probe\":1}";

// The function's own name becomes the row name that a failure prints.
#define PLAIN_RC(fn, cmd, rc) \
    Row{#fn, Plain, [](const Sessions &s, uint8_t *, uint32_t, uint32_t *) { return fn(s.v2, kChannel); }, {{cmd}}, rc}
#define PLAIN(fn, cmd) PLAIN_RC(fn, cmd, VUK_OK)
// No return code to choose: a get row must succeed, since its reply is parsed and searched for
// key.
#define GET(fn, cmd, key)                                                                                    \
    Row{#fn, Get, [](const Sessions &s, uint8_t *d, uint32_t, uint32_t *n) { return fn(s.v2, kChannel, d, n); }, \
        {{cmd}}, VUK_OK, key}
#define DATA_RC(fn, cmd, rc)                                                                                  \
    Row{#fn, Data, [](const Sessions &s, uint8_t *d, uint32_t n, uint32_t *) { return fn(s.v2, kChannel, d, n); }, \
        {{cmd, 0, 0, hexOf(kBody)}}, rc}
#define DATA(fn, cmd) DATA_RC(fn, cmd, VUK_OK)
// The trailing arguments are the list of requests and, if needed, the return code; they are
// variadic because the commas inside the braces split them. The lambda captures nothing, so expr
// can use only s and globals, and it may have no comma outside parentheses.
#define SPECIAL(name, expr, ...) \
    Row{name, Special, [](const Sessions &s, uint8_t *, uint32_t, uint32_t *) { (void)s; return expr; }, __VA_ARGS__}

// The rows run top to bottom against one camera, so its state carries over from row to row. The
// upgrade and upload steps expect VUK_ERR_NOT_ALLOW because no row before them starts a transfer
// successfully, and every get comes before the sets that send the probe body.
std::vector<Row> rows()
{
    // For the expected side only: the calls repeat the literal and its length 11 because their
    // lambdas cannot see this local. Changing the text means changing all of these together.
    const std::string vodBody = hexOf("{\"Seek\":30}");
    return {
        PLAIN(vukc_talk_start, 0x100A1000),
        PLAIN(vukc_talk_stop, 0x100A1001),
        PLAIN(vukc_reboot, 0x10181000),
        PLAIN(vukc_clear_custom_data, 0x10181003),
        PLAIN(vukc_format_storage_disk, 0x10161001),
        // Upgrade and import steps out of their order are not allowed (252); a stop always is.
        PLAIN_RC(vukc_ota_start_transfer, 0x101E1001, VUK_ERR_NOT_ALLOW),
        PLAIN_RC(vukc_ota_stop_transfer, 0x101E1003, VUK_ERR_NOT_ALLOW),
        PLAIN_RC(vukc_ota_start_program, 0x101E1004, VUK_ERR_NOT_ALLOW),
        PLAIN(vukc_ota_stop, 0x101E1006),
        PLAIN_RC(vukc_file_upload_start_transfer, 0x10201001, VUK_ERR_NOT_ALLOW),
        PLAIN_RC(vukc_file_upload_stop_transfer, 0x10201003, VUK_ERR_NOT_ALLOW),
        PLAIN(vukc_file_upload_stop, 0x10201004),
        PLAIN(vukc_download_stop, 0x11041001),
        PLAIN(vukc_factory_test_speaker, 0x10221001),
        PLAIN(vukc_factory_test_switch_sensor, 0x1024100C),
        GET(vukc_get_system_info, 0x10101000, "SerialNo"),
        GET(vukc_get_datetime, 0x10101004, "UTCDateTime"),
        GET(vukc_get_auto_maintain, 0x10101005, "Enable"),
        GET(vukc_get_audio, 0x10101006, "Encoder"),
        GET(vukc_get_video, 0x10101008, "Stream"),
        GET(vukc_get_video_color, 0x10101009, "Enable"),
        GET(vukc_get_video_osd, 0x1010100A, "Enable"),
        GET(vukc_get_ntp, 0x1010100E, "Enable"),
        GET(vukc_get_qwt, 0x10101015, "Enable"),
        GET(vukc_get_motion_detect, 0x10101017, "Enable"),
        GET(vukc_get_human_detect, 0x10101018, "Enable"),
        GET(vukc_get_lamp, 0x1010101D, "Enable"),
        GET(vukc_get_gb28181, 0x1010101E, "Enable"),
        GET(vukc_get_wifi_strength, 0x1010101F, "Quality"),
        GET(vukc_get_cellular_strength, 0x10101021, "Signal"),
        GET(vukc_get_sound_detect, 0x10101022, "Enable"),
        GET(vukc_get_storage_disk_info, 0x10161000, "Disk"),
        DATA(vukc_talk_send_data, 0x100A1002),
        DATA(vukc_set_system_info, 0x10121000),
        DATA(vukc_set_model, 0x10121001),
        DATA(vukc_set_language, 0x10121002),
        DATA(vukc_set_timezone, 0x10121003),
        DATA(vukc_set_datetime, 0x10121004),
        DATA(vukc_set_auto_maintain, 0x10121005),
        DATA(vukc_set_audio, 0x10121006),
        DATA(vukc_set_video, 0x10121008),
        DATA(vukc_set_video_color, 0x10121009),
        DATA(vukc_set_video_osd, 0x1012100A),
        DATA(vukc_set_ntp, 0x1012100E),
        DATA(vukc_set_qwt, 0x10121015),
        DATA(vukc_set_motion_detect, 0x10121017),
        DATA(vukc_set_human_detect, 0x10121018),
        DATA(vukc_set_lamp, 0x1012101D),
        DATA(vukc_set_gb28181, 0x1012101E),
        DATA(vukc_set_sound_detect, 0x10121022),
        DATA(vukc_set_default_user, 0x10141004),
        DATA(vukc_ptz_add_preset, 0x101A1010),
        DATA(vukc_ptz_delete_preset, 0x101A1011),
        DATA(vukc_ptz_call_preset, 0x101A1012),
        // A body that is no package header is an invalid file (129).
        DATA_RC(vukc_ota_start, 0x101E1000, VUK_ERR_FILE_INVALID),
        DATA_RC(vukc_ota_transfer_data, 0x101E1002, VUK_ERR_NOT_ALLOW),
        DATA_RC(vukc_file_upload_start, 0x10201000, VUK_ERR_FILE_INVALID),
        DATA_RC(vukc_file_upload_transfer_data, 0x10201002, VUK_ERR_NOT_ALLOW),
        // Playback: the id travels in param; the payload only when both are given.
        // The camera refuses these bodies and pausing unknown ids with 111; a stop is always taken.
        SPECIAL("vod_query", vukc_vod_query(s.v2, kChannel, 7, (uint8_t *)"{\"Seek\":30}", 11), {{0x11021000, 7, 0, vodBody}}, VUK_ERR_INVALID_PARAM),
        SPECIAL("vod_start", vukc_vod_start(s.v2, kChannel, 7, (uint8_t *)"{\"Seek\":30}", 11), {{0x11021001, 7, 0, vodBody}}, VUK_ERR_INVALID_PARAM),
        SPECIAL("vod_start bare", vukc_vod_start(s.v2, kChannel, 8, (uint8_t *)"x", 0), {{0x11021001, 8}}, VUK_ERR_INVALID_PARAM),
        SPECIAL("vod_seek", vukc_vod_seek(s.v2, kChannel, 7, (uint8_t *)"{\"Seek\":30}", 11), {{0x11021005, 7, 0, vodBody}}, VUK_ERR_INVALID_PARAM),
        SPECIAL("vod_download_start", vukc_vod_download_start(s.v2, kChannel, 7, (uint8_t *)"{\"Seek\":30}", 11), {{0x11021007, 7, 0, vodBody}}, VUK_ERR_INVALID_PARAM),
        SPECIAL("vod_set_speed", vukc_vod_set_speed(s.v2, kChannel, 7, (uint8_t *)"{\"Seek\":30}", 11), {{0x11021009, 7, 0, vodBody}}, VUK_ERR_INVALID_PARAM),
        SPECIAL("vod_stop", vukc_vod_stop(s.v2, kChannel, 7), {{0x11021002, 7}}),
        SPECIAL("vod_pause", vukc_vod_pause(s.v2, kChannel, 7), {{0x11021003, 7}}, VUK_ERR_INVALID_PARAM),
        SPECIAL("vod_resume", vukc_vod_resume(s.v2, kChannel, 7), {{0x11021004, 7}}, VUK_ERR_INVALID_PARAM),
        SPECIAL("vod_download_stop", vukc_vod_download_stop(s.v2, kChannel, 7), {{0x11021008, 7}}),
        SPECIAL("download_start", vukc_download_start(s.v2, kChannel, (uint8_t *)"{\"Seek\":30}", 11), {{0x11041000, 0, 0, vodBody}}),
        // Live by version: command protocol 1 starts audio then video.
        SPECIAL("live_start v2", vukc_live_start(s.v2, kChannel, 1), {{0x11001000, 0, 1}}),
        SPECIAL("live_start v1", vukc_live_start(s.v1, kChannel, 1), {{0x10081000, 0, 1}, {0x10061000, 0, 1}}),
        SPECIAL("live_start login 1", vukc_live_start(s.l1, kChannel, 0), {{0x11001000, 0, 0}}),
        SPECIAL("live_stop v2", vukc_live_stop(s.v2, kChannel, 1), {{0x11001001, 0, 1}}),
        // The camera fails the video stop with 127 (a knob): both stops go, 127 comes back.
        SPECIAL("live_stop v1", vukc_live_stop(s.v1, kChannel, 1), {{0x10061001, 0, 1}, {0x10081001, 0, 1}}, 127),
        SPECIAL("iframe low half 0", vukc_live_request_iframe(s.v0, kChannel, 1), {{0x11001003, 0, 1}}),
        SPECIAL("iframe v1", vukc_live_request_iframe(s.v1, kChannel, 1), {{0x10061003, 0, 1}}),
        SPECIAL("ptz zoom tele", vukc_ptz_control(s.v2, kChannel, VUK_CMD_PTZ_ZOOM_TELE, 3), {{0x101A100B, 3}}),
        SPECIAL("ptz stop", vukc_ptz_control(s.v2, kChannel, VUK_CMD_PTZ_STOP, 0), {{0x101A1000, 0}}),
        SPECIAL("lamp white", vukc_factory_test_lamp(s.v2, kChannel, 1), {{0x10221003}}),
        SPECIAL("lamp infrared", vukc_factory_test_lamp(s.v2, kChannel, 0), {{0x10221002}}),
        SPECIAL("mic open", vukc_factory_test_mic(s.v2, kChannel, 1), {{0x10241000}}),
        SPECIAL("mic close", vukc_factory_test_mic(s.v2, kChannel, 0), {{0x10241001}}),
        SPECIAL("ircut night", vukc_factory_test_ircut(s.v2, kChannel, 1), {{0x10241005}}),
        SPECIAL("ircut day", vukc_factory_test_ircut(s.v2, kChannel, 0), {{0x10241004}}),
        SPECIAL("reset hard", vukc_reset(s.v2, kChannel, 1), {{0x10181002}}),
        SPECIAL("reset soft", vukc_reset(s.v2, kChannel, 0), {{0x10181001}}),
        SPECIAL("factory test mode", vukc_set_factory_test_mode(s.v2, kChannel, 1), {{0x10221000, 1}}),
        SPECIAL("wifi speed", VUKC_FactoryTestWifiSpeed(s.v2, kChannel), {}, VUK_ERR_NOT_SUPPORT),
        SPECIAL("wifi speed null", VUKC_FactoryTestWifiSpeed(nullptr, kChannel), {}, VUK_ERR_NOT_SUPPORT),
        SPECIAL("progress null", vukc_ota_get_program_progress(s.v2, kChannel, nullptr), {}, VUK_ERR_INVALID_PARAM),
        SPECIAL("progress", [&] { uint32_t p = 99; return vukc_ota_get_program_progress(s.v2, kChannel, &p); }(),
                {{0x101E1005}}, VUK_ERR_NOT_ALLOW),
    };
}

class CamClientCatalogue : public camtest::ClientTest {};

// Each row is called once for real, and the camera's new records are then matched one by one with
// the row's list. All rows share the camera and the four sessions, so a wrong count stops the test
// rather than shifting the comparison of later rows.
TEST_F(CamClientCatalogue, EveryExportAgainstTheCamera)
{
    // The fault hits the separate video stop used by command protocol 1, which is where the
    // "live_stop v1" row gets its 127; the v2 stop is another command and still succeeds.
    Cam cam({"--fault", "live_video_stop={\"result\":127}"});
    ASSERT_TRUE(cam.ready());
    Sessions s;
    ASSERT_EQ(cam.connect(&s.v2, 0x00020002), VUK_OK);
    ASSERT_EQ(cam.connect(&s.v1, 0x00020001), VUK_OK);
    ASSERT_EQ(cam.connect(&s.v0, 0x00020000), VUK_OK);
    ASSERT_EQ(cam.connect(&s.l1, 0x00010002), VUK_OK);
    // Logins must leave no record, because the count below starts at 0 and the first record has to
    // belong to the first row.
    const std::vector<Rec> logins = cam.records();
    ASSERT_TRUE(logins.empty());

    // Number of records that earlier rows have accounted for.
    size_t seenRecs = 0;
    std::set<uint64_t> peers;
    for (const Row &r : rows()) {
        SCOPED_TRACE(r.name);
        // The non-zero fill gives the later zero check its meaning: a 0 after the reply can only
        // have been written by the call.
        std::vector<uint8_t> buf(4096, 0xEE);
        // Set anew for each row, since a get call overwrites it with the length of its reply.
        uint32_t cap = (uint32_t)buf.size();
        std::vector<uint8_t> body(kBody.begin(), kBody.end());
        uint8_t *data = r.family == Get ? buf.data() : body.data();
        const uint32_t len = (uint32_t)body.size();

        if (r.family == Get || r.family == Data) {
            // Refusals send nothing.
            uint32_t zero = 0;
            EXPECT_EQ(r.call(s, nullptr, len, &cap), VUK_ERR_INVALID_DATA);
            // Zero goes in both ways because Data takes the length by value and Get through the
            // pointer. A separate variable keeps cap at 4096 for the real call.
            EXPECT_EQ(r.call(s, data, 0, &zero), VUK_ERR_INVALID_DATA_LEN);
            if (r.family == Get) {
                // For Get only: a Data row ignores this pointer and would send a real request,
                // adding a record too many.
                EXPECT_EQ(r.call(s, data, len, nullptr), VUK_ERR_INVALID_DATA_LEN);
            }
        }
        EXPECT_EQ(r.call(s, data, len, &cap), r.rc);
        // Talk data awaits nothing; give its frame time to arrive.
        if (r.sent.size() && r.sent[0].cmd == 0x100A1002)
            camtest::waitFor([&] { return cam.records().size() > seenRecs; }, 1000);
        // Covers the refused calls as well, so a refusal that did send something makes the count
        // below too high.
        const std::vector<Rec> got = cam.since(seenRecs);
        seenRecs += got.size();
        // Must end the test on a mismatch, as the loop indexes r.sent by the number of records
        // received.
        ASSERT_EQ(got.size(), r.sent.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].cmd, r.sent[i].cmd) << std::hex << got[i].cmd;
            EXPECT_EQ(got[i].param, r.sent[i].param);
            EXPECT_EQ(got[i].stream, r.sent[i].stream);
            EXPECT_EQ(got[i].channel, kChannel);
            EXPECT_EQ(got[i].payload, r.sent[i].payload);
            // Only talk data goes without a tag.
            EXPECT_EQ(got[i].tag == "0", got[i].cmd == 0x100A1002);
            peers.insert(got[i].peer);
        }
        if (r.family == Get) {
            // These two bounds must hold before buf[cap] is read; a reply filling all 4096 bytes
            // would put that index past the end.
            ASSERT_GT(cap, 0u);
            ASSERT_LT(cap, buf.size());
            EXPECT_EQ(buf[cap], 0) << "the buffer is zeroed past the reply";
            cJSON *j = cJSON_ParseWithLength(reinterpret_cast<char *>(buf.data()), cap);
            // Also catches a reply that is not JSON: the parse then gives null, the lookup in null
            // finds nothing, and deleting null does nothing.
            EXPECT_NE(cJSON_GetObjectItemCaseSensitive(j, r.replyKey), nullptr) << std::string(buf.begin(), buf.begin() + cap);
            cJSON_Delete(j);
        }
    }
    // Needs at least one request from every session. v0 and l1 have a single row each, so dropping
    // either row would leave 3 peers.
    EXPECT_EQ(peers.size(), 4u) << "each session is a peer of its own";
    // Sessions are closed while the camera still runs and before TearDown releases the client.
    for (void *h : {s.v2, s.v1, s.v0, s.l1})
        vukc_disconnect(h);
}

} // namespace
