// Every request function against a recording engine: command number, header
// fields, payload, reply time-out and argument refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "fake_engine.h"
#include "utl_log.h"
#include "vukc_api.h"

using vukt::FakeEngine;

namespace {

// The argument shape of a function decides how it is called and what the tests expect. Plain takes
// session and channel, Get adds a reply buffer with its length, Data a mandatory payload,
// VodPayload a payload that may be left out, and VodPlain just an id.
enum Family { Plain, Get, Data, VodPayload, VodPlain };

// The union of the arguments that the families need. A row's call picks the ones its function
// takes, so one Args value can drive the whole table.
struct Args {
    void *session;
    uint8_t channel;
    uint8_t *data;
    uint32_t len;
    uint32_t *rsp_len;
    uint32_t id;
};

// One expected request. The name doubles as the gtest name and as the key compared with the
// header's declarations, so it has to be the exact function name.
struct Row {
    const char *name;
    Family family;
    uint32_t cmd;
    int timeout_ms;
    std::function<int(const Args &)> call;
};

// #fn turns the function's own identifier into the row name, so name and call cannot drift apart.
#define PLAIN(fn, cmd, t) Row{#fn, Plain, cmd, t, [](const Args &a) { return fn(a.session, a.channel); }}
#define GET(fn, cmd, t) Row{#fn, Get, cmd, t, [](const Args &a) { return fn(a.session, a.channel, a.data, a.rsp_len); }}
#define DATA(fn, cmd, t) Row{#fn, Data, cmd, t, [](const Args &a) { return fn(a.session, a.channel, a.data, a.len); }}
// The id sits between channel and data here. The time-out is fixed at 5000 because the rows built
// this way share it.
#define VODP(fn, cmd) \
    Row{#fn, VodPayload, cmd, 5000, [](const Args &a) { return fn(a.session, a.channel, a.id, a.data, a.len); }}
#define VOD(fn, cmd) Row{#fn, VodPlain, cmd, 5000, [](const Args &a) { return fn(a.session, a.channel, a.id); }}

// Adding a function to the interface means adding a row here, or a name to the special list of the
// coverage test. A new Get, Data or VodPayload row also changes the counts that the refusal and
// optional payload tests expect.
const std::vector<Row> &catalogue()
{
    static const std::vector<Row> rows = {
        PLAIN(vukc_talk_start, 0x100A1000, 5000),
        PLAIN(vukc_talk_stop, 0x100A1001, 5000),
        DATA(vukc_talk_send_data, 0x100A1002, 0),
        VODP(vukc_vod_query, 0x11021000),
        VODP(vukc_vod_start, 0x11021001),
        VOD(vukc_vod_stop, 0x11021002),
        VOD(vukc_vod_pause, 0x11021003),
        VOD(vukc_vod_resume, 0x11021004),
        VODP(vukc_vod_seek, 0x11021005),
        VODP(vukc_vod_download_start, 0x11021007),
        VOD(vukc_vod_download_stop, 0x11021008),
        VODP(vukc_vod_set_speed, 0x11021009),
        GET(vukc_get_system_info, 0x10101000, 5000),
        GET(vukc_get_datetime, 0x10101004, 5000),
        GET(vukc_get_auto_maintain, 0x10101005, 5000),
        GET(vukc_get_audio, 0x10101006, 5000),
        GET(vukc_get_video, 0x10101008, 5000),
        GET(vukc_get_video_color, 0x10101009, 5000),
        GET(vukc_get_video_osd, 0x1010100A, 5000),
        GET(vukc_get_ntp, 0x1010100E, 5000),
        GET(vukc_get_qwt, 0x10101015, 5000),
        GET(vukc_get_motion_detect, 0x10101017, 5000),
        GET(vukc_get_human_detect, 0x10101018, 5000),
        GET(vukc_get_lamp, 0x1010101D, 5000),
        GET(vukc_get_gb28181, 0x1010101E, 5000),
        GET(vukc_get_wifi_strength, 0x1010101F, 30000),
        GET(vukc_get_cellular_strength, 0x10101021, 5000),
        GET(vukc_get_sound_detect, 0x10101022, 5000),
        GET(vukc_get_storage_disk_info, 0x10161000, 5000),
        DATA(vukc_set_system_info, 0x10121000, 5000),
        DATA(vukc_set_model, 0x10121001, 5000),
        DATA(vukc_set_language, 0x10121002, 5000),
        DATA(vukc_set_timezone, 0x10121003, 5000),
        DATA(vukc_set_datetime, 0x10121004, 5000),
        DATA(vukc_set_auto_maintain, 0x10121005, 5000),
        DATA(vukc_set_audio, 0x10121006, 5000),
        DATA(vukc_set_video, 0x10121008, 5000),
        DATA(vukc_set_video_color, 0x10121009, 5000),
        DATA(vukc_set_video_osd, 0x1012100A, 5000),
        DATA(vukc_set_ntp, 0x1012100E, 5000),
        DATA(vukc_set_qwt, 0x10121015, 5000),
        DATA(vukc_set_motion_detect, 0x10121017, 5000),
        DATA(vukc_set_human_detect, 0x10121018, 5000),
        DATA(vukc_set_lamp, 0x1012101D, 5000),
        DATA(vukc_set_gb28181, 0x1012101E, 5000),
        DATA(vukc_set_sound_detect, 0x10121022, 5000),
        DATA(vukc_set_default_user, 0x10141004, 5000),
        PLAIN(vukc_reboot, 0x10181000, 5000),
        PLAIN(vukc_clear_custom_data, 0x10181003, 5000),
        PLAIN(vukc_format_storage_disk, 0x10161001, 5000),
        DATA(vukc_ptz_add_preset, 0x101A1010, 5000),
        DATA(vukc_ptz_delete_preset, 0x101A1011, 5000),
        DATA(vukc_ptz_call_preset, 0x101A1012, 5000),
        DATA(vukc_ota_start, 0x101E1000, 30000),
        PLAIN(vukc_ota_start_transfer, 0x101E1001, 30000),
        DATA(vukc_ota_transfer_data, 0x101E1002, 5000),
        PLAIN(vukc_ota_stop_transfer, 0x101E1003, 5000),
        PLAIN(vukc_ota_start_program, 0x101E1004, 5000),
        PLAIN(vukc_ota_stop, 0x101E1006, 5000),
        DATA(vukc_file_upload_start, 0x10201000, 5000),
        PLAIN(vukc_file_upload_start_transfer, 0x10201001, 5000),
        DATA(vukc_file_upload_transfer_data, 0x10201002, 5000),
        PLAIN(vukc_file_upload_stop_transfer, 0x10201003, 30000),
        PLAIN(vukc_file_upload_stop, 0x10201004, 5000),
        Row{"vukc_download_start", VodPayload, 0x11041000, 5000,
            [](const Args &a) { return vukc_download_start(a.session, a.channel, a.data, a.len); }},
        PLAIN(vukc_download_stop, 0x11041001, 5000),
        PLAIN(vukc_factory_test_speaker, 0x10221001, 5000),
        PLAIN(vukc_factory_test_switch_sensor, 0x1024100C, 5000),
    };
    return rows;
}

// Log lines of the library, kept for the refusal texts.
std::vector<std::string> &logLines()
{
    // Static storage, because the log callback captures nothing and has to reach the lines by
    // name.
    static std::vector<std::string> lines;
    return lines;
}

// Base for both the parameterised and the plain tests. The engine member installs itself in its
// constructor, before SetUp runs, and gtest builds a new fixture for each test, so recorded
// requests never carry over.
class CatalogueArgs : public ::testing::Test {
protected:
    void SetUp() override
    {
        logLines().clear();
        // Collects the text and drops the level, since the refusal tests compare wording.
        utl_log_set_callback([](uint8_t, const char *text) { logLines().push_back(text); });
    }
    // Detaches the collector, so that tests without this fixture do not add to the lines.
    void TearDown() override { utl_log_set_callback(nullptr); }

    // A substring match, so prefixes or other additions around the text do not matter.
    bool logged(const std::string &text) const
    {
        for (const auto &l : logLines())
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }

    FakeEngine engine;
    // The session is just a distinct address. The fake engine stores and compares the pointer and
    // never reads through it.
    int session_mark = 0;
    void *session = &session_mark;
};

// WithParamInterface adds the parameter without a second ::testing::Test base, which TestWithParam
// would bring in beside the one from CatalogueArgs.
class Catalogue : public CatalogueArgs, public ::testing::WithParamInterface<Row> {
};

std::string rowName(const ::testing::TestParamInfo<Row> &info)
{
    return info.param.name;
}

} // namespace

TEST_P(Catalogue, SendsItsCommandOnce)
{
    const Row &row = GetParam();
    uint8_t payload[5] = {1, 2, 3, 4, 5};
    uint8_t reply[16];
    uint32_t capacity = sizeof reply;
    engine.results = {137}; // a camera's own error comes back unchanged
    // 40 bytes against a 16-byte buffer, so a Get has to show the cut.
    engine.reply = std::vector<uint8_t>(40, 0xAB);
    const bool get = row.family == Get;
    // A Get receives the reply buffer as data, the other families the payload. Channel 3 and id 7
    // are non-zero so that a dropped argument shows up.
    Args a{session, 3, get ? reply : payload, sizeof payload, &capacity, 7};

    EXPECT_EQ(row.call(a), 137);
    ASSERT_EQ(engine.requests.size(), 1u);
    const auto &r = engine.requests[0];
    EXPECT_EQ(r.session, session);
    EXPECT_EQ(r.channel, 3);
    EXPECT_EQ(r.cmd, row.cmd) << std::hex << r.cmd;
    EXPECT_EQ(r.stream, 0);
    EXPECT_EQ(r.timeout_ms, row.timeout_ms);
    // Id 7 must arrive as the header param for the VOD commands. 0x11021000 >> 16 is 0x1102 and
    // carries it, while vukc_download_start, 0x11041000 >> 16 = 0x1104, has no id argument and
    // must send 0.
    const bool with_id = row.family == VodPlain || (row.family == VodPayload && row.cmd >> 16 == 0x1102);
    EXPECT_EQ(r.param, with_id ? 7u : 0u);
    const bool sends_payload = row.family == Data || row.family == VodPayload;
    EXPECT_EQ(r.payload_given, sends_payload);
    if (sends_payload) {
        EXPECT_EQ(r.payload, std::vector<uint8_t>(payload, payload + sizeof payload));
    }
    if (get) {
        // The reply is cut to the caller's buffer and its length reported.
        EXPECT_EQ(r.rsp, reply);
        EXPECT_EQ(r.rsp_capacity, sizeof reply);
        EXPECT_EQ(capacity, sizeof reply);
        // Index 15 is the last byte of the buffer, so the copy has filled it to the end.
        EXPECT_EQ(reply[15], 0xAB);
    } else {
        EXPECT_EQ(r.rsp, nullptr);
    }
}

TEST_F(CatalogueArgs, RefusesMissingArgumentsWithoutSending)
{
    uint8_t buf[8] = {};
    uint32_t zero = 0;
    uint32_t cap = sizeof buf;
    struct Case {
        Args args;
        int rc;
        const char *text;
    };
    // Each case has one fault. A null data pointer gives 108 even with a valid capacity, and a
    // missing length pointer counts the same as a length of zero, 109.
    const std::vector<Case> get_cases = {{{session, 0, nullptr, 0, &cap, 0}, 108, "data is null"},
                                         {{session, 0, buf, 0, nullptr, 0}, 109, "data len is 0"},
                                         {{session, 0, buf, 0, &zero, 0}, 109, "data len is 0"}};
    const std::vector<Case> data_cases = {{{session, 0, nullptr, 4, nullptr, 0}, 108, "data is null"},
                                          {{session, 0, buf, 0, nullptr, 0}, 109, "data len is 0"}};
    int checked = 0;
    for (const Row &row : catalogue()) {
        if (row.family != Get && row.family != Data)
            continue;
        for (const auto &c : row.family == Get ? get_cases : data_cases) {
            SCOPED_TRACE(row.name);
            // Two cases in a row expect the same text, so the lines of the earlier call have to go
            // first.
            logLines().clear();
            EXPECT_EQ(row.call(c.args), c.rc);
            EXPECT_TRUE(logged(c.text)) << c.text;
            ++checked;
        }
    }
    // 17 Get rows with three cases and 26 Data rows with two, 103 in all. The count fails if a row
    // changes family or drops out, which the loop alone would not notice.
    EXPECT_EQ(checked, 17 * 3 + 26 * 2);
    EXPECT_TRUE(engine.requests.empty());
}

TEST_F(CatalogueArgs, OptionalPayloadOnlyWhenComplete)
{
    uint8_t buf[4] = {9, 9, 9, 9};
    size_t expected = 0;
    for (const Row &row : catalogue()) {
        if (row.family != VodPayload)
            continue;
        SCOPED_TRACE(row.name);
        // A pointer without a length, or a length without a pointer, is no error for this family:
        // the request still goes out, and the unscripted engine answers 100.
        EXPECT_EQ(row.call({session, 0, nullptr, 4, nullptr, 1}), 100);
        EXPECT_EQ(row.call({session, 0, buf, 0, nullptr, 1}), 100);
        expected += 2;
    }
    ASSERT_EQ(engine.requests.size(), expected);
    // Six VodPayload rows, two calls each.
    EXPECT_EQ(expected, 12u);
    for (const auto &r : engine.requests)
        EXPECT_FALSE(r.payload_given);
}

INSTANTIATE_TEST_SUITE_P(Exports, Catalogue, ::testing::ValuesIn(catalogue()), rowName);

// Every request function the interface header declares is in the table above
// or among the functions with argument-dependent commands.
TEST(CatalogueCoverage, EveryDeclaredRequestIsCovered)
{
    // The header is read as text from the source tree, so the variable must name its root
    // directory.
    const char *src = getenv("ZD_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    std::ifstream in(std::string(src) + "/vukp/vukc/vukc_request.h");
    ASSERT_TRUE(in.good());
    const std::set<std::string> special = {
        "vukc_live_start", "vukc_live_stop",      "vukc_live_request_iframe", "vukc_ptz_control",
        "vukc_reset",      "vukc_factory_test_lamp", "vukc_factory_test_mic", "vukc_factory_test_ircut",
        "vukc_set_factory_test_mode", "vukc_ota_get_program_progress", "VUKC_FactoryTestWifiSpeed"};
    std::set<std::string> covered = special;
    // insert reports false for a name already present, which catches a row entered twice as well
    // as one that is also in the special list.
    for (const Row &row : catalogue())
        EXPECT_TRUE(covered.insert(row.name).second) << row.name << " twice";
    const std::string decl = "VUKC_EXPORT int ";
    std::set<std::string> declared;
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find(decl);
        if (at != std::string::npos) {
            const size_t name = at + decl.size();
            // Takes the text between the prefix and the opening parenthesis. For "VUKC_EXPORT int
            // vukc_reboot(" the name starts at 16, the parenthesis is at 27, and 11 characters are
            // kept.
            declared.insert(line.substr(name, line.find('(', name) - name));
        }
    }
    // 68 table rows plus 11 special names. The comparison of the sets then works both ways: a
    // declaration without a test fails, and so does a test entry without a declaration.
    EXPECT_EQ(declared.size(), 79u);
    EXPECT_EQ(declared, covered);
}
