// The shared library exports exactly its flat interface: every name of the
// table below, and no other unmangled symbol. Internal helpers are compiled
// into it but stay hidden.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "vukc_api.h"

namespace {

// Every exported function implemented so far. Extend when adding exports.
const char *const kExported[] = {
    "vukc_get_version",
    "vuk_encrypt_password",
    "vuk_decrypt_password",
    "vukc_live_start",
    "vukc_live_stop",
    "vukc_live_request_iframe",
    "vukc_talk_start",
    "vukc_talk_stop",
    "vukc_talk_send_data",
    "vukc_vod_query",
    "vukc_vod_start",
    "vukc_vod_seek",
    "vukc_vod_download_start",
    "vukc_vod_set_speed",
    "vukc_vod_stop",
    "vukc_vod_pause",
    "vukc_vod_resume",
    "vukc_vod_download_stop",
    "vukc_get_system_info",
    "vukc_get_datetime",
    "vukc_get_auto_maintain",
    "vukc_get_audio",
    "vukc_get_video",
    "vukc_get_video_color",
    "vukc_get_video_osd",
    "vukc_get_ntp",
    "vukc_get_qwt",
    "vukc_get_motion_detect",
    "vukc_get_human_detect",
    "vukc_get_lamp",
    "vukc_get_gb28181",
    "vukc_get_wifi_strength",
    "vukc_get_cellular_strength",
    "vukc_get_sound_detect",
    "vukc_get_storage_disk_info",
    "vukc_set_system_info",
    "vukc_set_model",
    "vukc_set_language",
    "vukc_set_timezone",
    "vukc_set_datetime",
    "vukc_set_auto_maintain",
    "vukc_set_audio",
    "vukc_set_video",
    "vukc_set_video_color",
    "vukc_set_video_osd",
    "vukc_set_ntp",
    "vukc_set_qwt",
    "vukc_set_motion_detect",
    "vukc_set_human_detect",
    "vukc_set_lamp",
    "vukc_set_gb28181",
    "vukc_set_sound_detect",
    "vukc_set_default_user",
    "vukc_reboot",
    "vukc_reset",
    "vukc_clear_custom_data",
    "vukc_format_storage_disk",
    "vukc_ptz_control",
    "vukc_ptz_add_preset",
    "vukc_ptz_delete_preset",
    "vukc_ptz_call_preset",
    "vukc_ota_start",
    "vukc_ota_start_transfer",
    "vukc_ota_transfer_data",
    "vukc_ota_stop_transfer",
    "vukc_ota_start_program",
    "vukc_ota_get_program_progress",
    "vukc_ota_stop",
    "vukc_file_upload_start",
    "vukc_file_upload_start_transfer",
    "vukc_file_upload_transfer_data",
    "vukc_file_upload_stop_transfer",
    "vukc_file_upload_stop",
    "vukc_download_start",
    "vukc_download_stop",
    "vukc_set_factory_test_mode",
    "vukc_factory_test_speaker",
    "vukc_factory_test_lamp",
    "vukc_factory_test_mic",
    "vukc_factory_test_ircut",
    "vukc_factory_test_switch_sensor",
    "VUKC_FactoryTestWifiSpeed",
    "vukc_init",
    "vukc_release",
    "vukc_connect",
    "vukc_disconnect",
    "vukc_set_heartbeat_param",
};

// Helpers that must be present in the library but never exported.
const char *const kHidden[] = {
    "utl_log_output",
    "utl_log_set_callback",
    "utl_base64_encode",
    "utl_base64_decode",
    "utl_aes_cbc_encrypt_data",
    "AES_init_ctx_iv",
    "vuk_aes_cbc_encrypt_data",
    "vuk_aes_cbc_decrypt_data",
    "vuk_dump_hex",
    "utl_net_check_ipv4_valid",
    "utl_cond_timedwait",
    "vuk_connect_param_check",
    "_vukc_send_req_recv_rsp",
    "vuk_client_connect",
    "vuk_msg_userdata_signal",
};

// Symbols the linker itself defines in every shared object.
const std::set<std::string> kLinkerSymbols = {"_init", "_fini", "_edata", "_end", "__bss_start"};

// Lists the defined symbols of the library by running nm. The option "-D" reads the dynamic table,
// which is what callers can link to; an empty option reads the full table, hidden helpers
// included. The result is empty if the command cannot be started.
std::set<std::string> symbols(const std::string &options)
{
    std::set<std::string> names;
    // Without --defined-only the functions the library imports would be listed too and be taken
    // for exports. The quotes keep a path with spaces in one piece.
    const std::string cmd = "nm " + options + " --defined-only '" VUKC_LIBRARY_PATH "'";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return names;
    char line[4096];
    while (fgets(line, sizeof line, p)) {
        std::istringstream in(line);
        std::string addr, type, name;
        // A line counts only if it has address, type and name. Anything from an @ on is a symbol
        // version and is cut off, so foo@@V1 becomes foo; without an @ the whole name is kept.
        if (in >> addr >> type >> name)
            names.insert(name.substr(0, name.find('@')));
    }
    pclose(p);
    return names;
}

} // namespace

TEST(Exports, TableNamesAreExported)
{
    const auto dyn = symbols("-D");
    // An empty set means nm delivered nothing, so the test stops here with the path instead of
    // reporting every name in the table as missing.
    ASSERT_FALSE(dyn.empty()) << VUKC_LIBRARY_PATH;
    for (const char *name : kExported)
        EXPECT_TRUE(dyn.count(name)) << name << " is not exported";
}

// The reverse of the test above: together they require the table and the C exports to match
// exactly, so a new export fails here until it is added to kExported.
TEST(Exports, NoOtherCSymbolIsExported)
{
    // Copied into strings so that the lookup compares text and not pointers.
    const std::set<std::string> expected(std::begin(kExported), std::end(kExported));
    for (const auto &name : symbols("-D")) {
        // The rfind call with position 0 is a prefix test. Names starting with _Z are mangled C++
        // symbols, which this check leaves out.
        if (name.rfind("_Z", 0) == 0 || kLinkerSymbols.count(name))
            continue;
        EXPECT_TRUE(expected.count(name)) << name << " is exported but not part of the interface";
    }
}

TEST(Exports, InternalHelpersAreHidden)
{
    const auto dyn = symbols("-D");
    // This needs a library that has not been stripped, because the full table is where hidden
    // functions still show up.
    const auto all = symbols("");
    for (const char *name : kHidden) {
        // Guards the check below: a helper that was renamed or removed would count as not exported
        // without proving anything.
        EXPECT_TRUE(all.count(name)) << name << " is missing from the library";
        EXPECT_FALSE(dyn.count(name)) << name << " is exported";
    }
}

TEST(Exports, CallableThroughTheSharedLibrary)
{
    // The number is fixed here, so a version change in the library has to be repeated in this
    // test.
    EXPECT_EQ(vukc_get_version(), 0x20002);
    char dec[VUK_PASSWORD_DEC_BUF_LEN];
    // The missing input has to be reported as an error code and not dereferenced.
    EXPECT_EQ(vuk_decrypt_password(nullptr, dec, nullptr), VUK_ERR_INVALID_PARAM);
}
