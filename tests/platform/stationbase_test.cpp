/*
 * Checks the millisecond clock and the reading of hex keys from a deployment file. The clock test
 * swaps in a fixed source and puts the real one back. The file tests write a text, ask for
 * packetKey as 16 bytes, and compare the code, the bytes and the error text.
 */
#include "zd_deploy.h"
#include "zd_tick.h"
#include "temp_conf_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

uint64_t fakeNow = 0;
uint64_t fakeTick() { return fakeNow; }

class DeployFile : public TempConfFile
{
protected:
    DeployFile() : TempConfFile("ZENDREL_DEPLOY_CONF") {}
};

} // namespace

TEST(Tick, MonotonicAndReplaceable)
{
    uint64_t a = zd_tick_ms();
    usleep(20000);
    uint64_t b = zd_tick_ms();
    // Sleeping 20 ms must show as at least 15 ms, which leaves some room for clock granularity.
    EXPECT_GE(b - a, 15u);

    fakeNow = 42;
    zd_set_tick_source(fakeTick);
    EXPECT_EQ(zd_tick_ms(), 42u);
    // The source is shared by the whole process, so null restores the real clock; the next reading
    // must again be no earlier than b.
    zd_set_tick_source(nullptr);
    EXPECT_GE(zd_tick_ms(), b);
}

TEST_F(DeployFile, ReadsHexValues)
{
    // Byte i has the value i, so the loop can compare against its index. The final 0F mixes in an
    // upper-case digit and must give 15.
    write("[deploy]\n# comment\npacketKey = 000102030405060708090a0b0c0d0e0F\n");
    unsigned char key[16];
    char err[256] = "";
    ASSERT_EQ(zd_deploy_get_bytes("packetKey", key, sizeof key, err, sizeof err), ZD_DEPLOY_OK);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(key[i], i);
}

TEST_F(DeployFile, ErrorsNameTheKeyButNeverTheValue)
{
    struct Case { const char *text; int code; };
    // The first value has 8 digits where 32 are needed; the second has the right length but starts
    // with two non-hex characters. None has a group line, yet the key must be found.
    const Case cases[] = {
        {"packetKey=00112233\n", ZD_DEPLOY_MALFORMED},
        {"packetKey=zz0102030405060708090a0b0c0d0e0f\n", ZD_DEPLOY_MALFORMED},
        {"passwordKey=009e604a6e419cd6a010ed980eea3d8a\n", ZD_DEPLOY_NO_KEY},
    };
    for (const Case &c : cases) {
        write(c.text);
        unsigned char key[16];
        char err[256] = "";
        EXPECT_EQ(zd_deploy_get_bytes("packetKey", key, sizeof key, err, sizeof err), c.code) << c.text;
        EXPECT_NE(std::string(err).find("packetKey"), std::string::npos);
        EXPECT_EQ(std::string(err).find("0102030405"), std::string::npos);
        // The array starts uninitialised, so zeros here mean that the failed call cleared it.
        for (unsigned char k : key)
            EXPECT_EQ(k, 0);
    }
    unlink(path.c_str());
    unsigned char key[16];
    EXPECT_EQ(zd_deploy_get_bytes("packetKey", key, sizeof key, nullptr, 0), ZD_DEPLOY_NO_FILE);
}
