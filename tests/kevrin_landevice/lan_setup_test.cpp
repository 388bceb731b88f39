// Network set-up and factory test mode of a LAN camera over the second
// protocol's LAN service (its scripted library), the choice of channel by the
// way the camera was found, the refusals, and the search context handed back.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "dorc_control.h"
#include "lan_device.h"
#include "log_capture.h"
#include "search_test_support.h"

namespace {

// The LAN service wants a callback to start, but these tests read the recorded calls and need
// nothing from its answers.
void onLan(dor_lan_srv_e, char *, int, void *, int) {}

KNetPara settings()
{
    KNetPara p;
    p.DHCP = 0;
    p.Address = ntohl(inet_addr("192.168.1.100"));
    p.Submask = ntohl(inet_addr("255.255.255.0"));
    p.GateWay = ntohl(inet_addr("192.168.1.1"));
    p.DNS = ntohl(inet_addr("8.8.8.8"));
    p.LockDefault = 1;
    return p;
}

// The exact text expected for settings(), key order included. NvrMac is the first argument of
// lanSetNetwork, and MAC and SerialNo come from foundRecord. LockDefault is 1 in the record but
// true here, while DHCP stays a number. As an array its size counts the closing zero, which the
// tests use as the length.
const char kBody[] = R"({"NvrMac":"AA:BB","MAC":"02:00:00:00:00:0a","SerialNo":"SN-0A","DHCP":0,)"
                     R"("Address":"192.168.1.100","Submask":"255.255.255.0","GateWay":"192.168.1.1",)"
                     R"("DNS":"8.8.8.8","LockDefault":true})";

// Letters that run from a to z and start again, so a context that is shifted or cut short does not
// match; pattern(40) ends in 'n'.
std::string pattern(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s.push_back(char('a' + i % 26));
    return s;
}

// The context as the library must get it: the stored bytes, zero-filled to 128.
std::string handedBack(const std::string &stored, int length)
{
    std::string c(128, '\0');
    // Lengths outside the context are pulled to its ends: 300 gives 128, and -5 gives 0. The
    // stored string must hold at least that many bytes, otherwise the replacement would make the
    // result shorter than 128.
    const int n = std::max(0, std::min(length, 128));
    c.replace(0, size_t(n), stored.substr(0, size_t(n)));
    return c;
}

class LanSetup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The scripted library is reset before it is started, so results set by an earlier test
        // cannot reach this one. The calls are cleared after the start, so the tests count only
        // what the device does.
        dorc_control::reset();
        ASSERT_EQ(DORC_Init(nullptr, 8, 1, 30, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 100);
        ASSERT_EQ(DORC_StartLanService(7, onLan), 100);
        dorc_control::clearCalls();
        device.setUserName("admin");
        device.setPassword("cam pass");
    }
    void TearDown() override
    {
        DORC_Release();
        dorc_control::reset();
    }

    TestLanDevice device;
    LogCapture log;
};

TEST_F(LanSetup, NetworkOfACameraOfTheLanServiceGoesThroughItsLibrary)
{
    // Every source tried here, 0 included, must lead to the LAN service. Source 8, the
    // raw-Ethernet search, is the one that goes elsewhere and has its own tests below.
    for (int source : {1, 2, 4, 16, 0}) {
        SCOPED_TRACE(source);
        dorc_control::clearCalls();
        const std::string ctx = pattern(40);
        device.setUserData(foundRecord(source, "192.168.1.64", ctx, 40));
        EXPECT_EQ(device.lanSetNetwork("AA:BB", settings()), KRET_OK);
        const auto calls = dorc_control::calls("DORC_LanSetNet");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].texts[0], std::string(kBody, sizeof kBody)) << "the body with its terminating zero";
        EXPECT_EQ(calls[0].ints, (std::vector<long long>{long(sizeof kBody)}));
        EXPECT_EQ(calls[0].data, handedBack(ctx, 40));
        // This channel logs its whole body, which holds no login; the user name and password from
        // the set-up do not appear in it.
        EXPECT_TRUE(log.contains(QString("Debug: (ldvastt) dc set eth msg:%1, len:%2").arg(kBody).arg(sizeof kBody)));
    }
}

TEST_F(LanSetup, LibraryRefusalsBecome11)
{
    device.setUserData(foundRecord(1, "192.168.1.64", "c", 1));
    dorc_control::setResult("DORC_LanSetNet", 106);
    EXPECT_EQ(device.lanSetNetwork("AA:BB", settings()), KRET_LIB_ERROR);
    EXPECT_TRUE(log.contains("Error: (ldvastt) dc lan set eth err 106"));
    dorc_control::setResult("DORC_LanSetFactoryTestMode", 101);
    EXPECT_EQ(device.lanSetFactoryTestMode(1), KRET_LIB_ERROR);
    EXPECT_TRUE(log.contains("Error: (ldvastt) dc lan set factory test mode err 101"));

    // A camera of the raw-Ethernet search while that library has no search
    // running: its refusal is passed on the same way.
    device.setUserData(foundRecord(8, "192.168.1.64", "c", 1));
    // The other library chooses this code, so the log line is matched only up to "err ". The calls
    // were not cleared since the first part, and the count of one below shows that this request
    // did not go to the LAN service as well.
    EXPECT_EQ(device.lanSetFactoryTestMode(1), KRET_LIB_ERROR);
    EXPECT_TRUE(log.contains("Error: (ldvastt) vk lan set factory test mode err "));
    EXPECT_TRUE(dorc_control::calls("DORC_LanSetFactoryTestMode").size() == 1u) << "only the first went to the LAN service";
}

// One search answer and what must follow from it. The warning is null where the call succeeds.
struct ModeRow {
    int source;
    const char *address;
    KRetError result;
    bool lanServiceCalled;
    const char *warning;
};

TEST_F(LanSetup, FactoryTestModeNeedsAnAddressForAnswersOfTheLanService)
{
    const ModeRow rows[] = {
        {1, "0.0.0.0", KRET_FAILED, false, "Warning: (ldvastt) lan set factory test mode invalid [0.0.0.0]"},
        {2, "", KRET_FAILED, false, "Warning: (ldvastt) lan set factory test mode invalid []"},
        {3, "0.0.0.0", KRET_FAILED, false, "Warning: (ldvastt) lan set factory test mode invalid [0.0.0.0]"},
        {1, "192.168.1.64", KRET_OK, true, nullptr},
        {4, "0.0.0.0", KRET_OK, true, nullptr},
        {16, "", KRET_OK, true, nullptr},
    };
    for (const ModeRow &row : rows) {
        SCOPED_TRACE(std::to_string(row.source) + " " + row.address);
        dorc_control::clearCalls();
        log.clear();
        const std::string ctx = pattern(20);
        device.setUserData(foundRecord(row.source, row.address, ctx, 20));
        // Mode 3 is neither 0 nor 1, and it must reach the library as it is.
        EXPECT_EQ(device.lanSetFactoryTestMode(3), row.result);
        const auto calls = dorc_control::calls("DORC_LanSetFactoryTestMode");
        ASSERT_EQ(calls.size(), row.lanServiceCalled ? 1u : 0u);
        if (row.lanServiceCalled) {
            EXPECT_EQ(calls[0].ints, (std::vector<long long>{3}));
            EXPECT_EQ(calls[0].data, handedBack(ctx, 20));
        }
        if (row.warning)
            EXPECT_TRUE(log.contains(row.warning)) << log.lines().join("\n").toStdString();
        EXPECT_TRUE(dorc_control::calls("DORC_LanSetNet").empty());
    }
}

// The stored length comes from a search answer: it never reads past the
// context, and what it does not cover is handed over as zero.
TEST_F(LanSetup, SearchContextIsClampedTo128Bytes)
{
    const std::string full = pattern(128);
    // Values on both sides of each limit: 127, 128 and 129 around the full size, and 0 with two
    // negative lengths at the bottom. The context always holds 128 bytes, so only the stored
    // length decides how many are handed over; 64 gives 64 letters and 64 zeros.
    for (int length : {0, 1, 64, 127, 128, 129, 300, -5, INT_MIN}) {
        SCOPED_TRACE(length);
        dorc_control::clearCalls();
        device.setUserData(foundRecord(1, "10.0.0.2", full, length));
        EXPECT_EQ(device.lanSetFactoryTestMode(0), KRET_OK);
        // Both operations hand the context back, so each length is tried on both.
        EXPECT_EQ(device.lanSetNetwork("AA:BB", settings()), KRET_OK);
        for (const char *call : {"DORC_LanSetFactoryTestMode", "DORC_LanSetNet"}) {
            const auto calls = dorc_control::calls(call);
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].data, handedBack(full, length)) << call;
        }
    }
}

// The raw-Ethernet body carries the password: without one (or without the
// password key) it cannot be built and nothing is sent.
TEST_F(LanSetup, RawEthernetBodyWithoutPasswordIsNotBuilt)
{
    searchtest::DeployFile deploy;
    ASSERT_TRUE(deploy.ok());
    device.setUserData(foundRecord(8, "192.168.1.64", "c", 1));
    // This replaces the password from the set-up. The deploy file was checked first, so the empty
    // password is what makes the build fail with -1.
    device.setPassword("");
    EXPECT_EQ(device.lanSetNetwork("AA:BB", settings()), KRET_BUILD_MSG_FAILED);
    EXPECT_TRUE(log.contains("Error: (ldvastt) lan build network 2 err -1"));
    // A body that cannot be built must not make the device fall back to the LAN service.
    EXPECT_TRUE(dorc_control::calls().empty());
}

} // namespace
