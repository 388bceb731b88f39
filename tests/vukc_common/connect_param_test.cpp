/*
 * Tests the check that validates a connection record and writes defaults into it. Its tests start
 * from a minimal record that passes, change some fields, then compare the return code and the
 * fields afterwards. A log callback that discards its text is installed meanwhile and removed at
 * the end, because it would otherwise outlast the test.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "utl_log.h"
#include "vukc_connect_param.h"

namespace {

vukc_connect_param_s record()
{
    // Zero initialisation leaves the port, the timeouts and the extension length at 0, the state
    // in which the check supplies defaults. It also leaves zeros behind each text, which the
    // 31-character cases rely on for their terminator.
    vukc_connect_param_s p{};
    p.version = 0x00020001;
    std::strcpy(p.server_ip, "192.168.1.10");
    std::strcpy(p.username, "admin");
    std::strcpy(p.password, "secret");
    return p;
}

void quiet(uint8_t, const char *) {}

} // namespace

TEST(ConnectParam, DefaultsAreWrittenBack)
{
    utl_log_set_callback(quiet);
    vukc_connect_param_s p = record();
    ASSERT_EQ(VUK_OK, vuk_connect_param_check(&p));
    // A field of 0 counts as not set, and the default lands in the caller's own record.
    EXPECT_EQ(p.server_port, 9101);
    EXPECT_EQ(p.timeout, 5u);
    EXPECT_EQ(p.heartbeat_interval, 5u);
    EXPECT_EQ(p.heartbeat_timeout, 3u);

    // Values that are already set must come back unchanged.
    p = record();
    p.server_port = 9200;
    p.timeout = 2;
    p.heartbeat_interval = 7;
    p.heartbeat_timeout = 4;
    ASSERT_EQ(VUK_OK, vuk_connect_param_check(&p));
    EXPECT_EQ(p.server_port, 9200);
    EXPECT_EQ(p.timeout, 2u);
    EXPECT_EQ(p.heartbeat_interval, 7u);
    EXPECT_EQ(p.heartbeat_timeout, 4u);
    utl_log_set_callback(nullptr);
}

TEST(ConnectParam, RefusalsLeaveTheRecordAlone)
{
    utl_log_set_callback(quiet);
    EXPECT_EQ(VUK_ERR_INVALID_PARAM, vuk_connect_param_check(nullptr));
    // The lambdas capture nothing, so they convert to plain function pointers. 0x00010003 has its
    // 3 in the low 16 bits and is refused; 0x00030001 has it in the high bits and passes. A text
    // of 31 characters still ends in a NUL inside its field, one of 32 does not.
    struct Case {
        const char *what;
        void (*change)(vukc_connect_param_s &);
        int rc;
    } cases[] = {
        {"low version 3", [](vukc_connect_param_s &p) { p.version = 0x00010003; }, VUK_ERR_INVALID_PARAM},
        {"high version 3 passes here", [](vukc_connect_param_s &p) { p.version = 0x00030001; }, VUK_OK},
        {"empty user", [](vukc_connect_param_s &p) { p.username[0] = 0; }, VUK_ERR_INVALID_PARAM},
        {"user of 31", [](vukc_connect_param_s &p) { std::memset(p.username, 'u', 31); }, VUK_OK},
        {"user fills field", [](vukc_connect_param_s &p) { std::memset(p.username, 'u', 32); },
         VUK_ERR_INVALID_DATA_LEN},
        {"empty password", [](vukc_connect_param_s &p) { p.password[0] = 0; }, VUK_ERR_INVALID_PARAM},
        {"password of 31", [](vukc_connect_param_s &p) { std::memset(p.password, 'p', 31); }, VUK_OK},
        {"password fills field", [](vukc_connect_param_s &p) { std::memset(p.password, 'p', 32); },
         VUK_ERR_INVALID_DATA_LEN},
        {"extend 256", [](vukc_connect_param_s &p) { p.extend_data_len = 256; }, VUK_OK},
        {"extend 257", [](vukc_connect_param_s &p) { p.extend_data_len = 257; }, VUK_ERR_INVALID_DATA_LEN},
    };
    for (const auto &c : cases) {
        vukc_connect_param_s p = record();
        c.change(p);
        EXPECT_EQ(vuk_connect_param_check(&p), c.rc) << c.what;
        // Both fields start at 0, so a default found here would mean the record was written before
        // it was refused.
        if (c.rc != VUK_OK) {
            EXPECT_EQ(p.server_port, 0) << c.what;
            EXPECT_EQ(p.timeout, 0u) << c.what;
        }
    }
    utl_log_set_callback(nullptr);
}

TEST(ConnectParam, VersionWord)
{
    EXPECT_EQ(vukc_get_version(), 0x20002);
}
