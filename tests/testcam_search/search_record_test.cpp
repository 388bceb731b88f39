// The search record of the test camera as the station reads it, and what
// set-up requests may and may not change in it.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <fstream>

#include "search_test_support.h"
#include "testcam_search.h"

namespace {

using searchtest::stationView;

// Checks the camera's search record without any network traffic: how it is built, which set-up
// requests it accepts, and how options and start-up reject bad input. Records are built from the
// made-up interface in nic() plus optional JSON keys, and their text is read back through
// stationView, so the comparisons are made on what the station would understand. The SetupBody
// tests feed applyNetwork with bodies from the station's own builder and compare result codes as
// well as the record afterwards. The last tests cover the command-line options and the errors from
// SearchAnswer::start.
const char *kPassword = "Cam-pass 1";

// Addresses are stored in network order, as inet_pton writes them. The MAC also decides the
// default serial number, so changing it here means changing kDefaultView and the defaults of
// body().
testcam::NicInfo nic()
{
    testcam::NicInfo n;
    n.name = "eth9";
    inet_pton(AF_INET, "192.168.1.64", &n.addr);
    inet_pton(AF_INET, "255.255.255.0", &n.mask);
    const uint8_t mac[6] = {0x02, 0x00, 0x5e, 0x10, 0xab, 0x01};
    memcpy(n.mac, mac, 6);
    return n;
}

// What a record built with no operator keys must read as. The serial is TC followed by the
// interface's MAC in capitals without colons: 02:00:5e:10:ab:01 gives TC02005E10AB01.
const std::string kDefaultView =
    "type=a0000001 sn=TC02005E10AB01 cloud= model=TC-IPC1 name=testcam ver=V01.10.00 mac=02:00:5E:10:AB:01 dhcp=0 "
    "addr=192.168.1.64 mask=255.255.255.0 gw=0.0.0.0 dns=0.0.0.0 ch=1 spc=2 sc=2 nps=128 eth=1 ftm=0";

TEST(SearchRecord, BuiltFromTheInterfaceAndTheOperatorsKeys)
{
    testcam::SearchRecord r;
    std::string err;
    ASSERT_TRUE(r.build(nic(), "", err)) << err;
    EXPECT_EQ(stationView(r.json()), kDefaultView);
    EXPECT_EQ(memcmp(r.mac(), nic().mac, 6), 0);

    // Building again on the same record replaces the first result. Keys not given keep their
    // defaults, and the unknown key Extra is ignored instead of refused.
    ASSERT_TRUE(r.build(nic(),
                        "{\"DeviceName\":\"bench 7\",\"CloudID\":\"CL-7\",\"MAC\":\"02:11:22:33:44:55\","
                        "\"ChannelNum\":2,\"StreamCount\":4,\"Status\":8,\"Extra\":[1]}",
                        err))
        << err;
    // The serial still follows the interface's MAC although the record names another one, and
    // Status 8 shows up as ftm=1.
    EXPECT_EQ(stationView(r.json()),
              "type=a0000001 sn=TC02005E10AB01 cloud=CL-7 model=TC-IPC1 name=bench 7 ver=V01.10.00 "
              "mac=02:11:22:33:44:55 dhcp=0 addr=192.168.1.64 mask=255.255.255.0 gw=0.0.0.0 dns=0.0.0.0 ch=2 spc=2 "
              "sc=4 nps=128 eth=1 ftm=1");
    const uint8_t given[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_EQ(memcmp(r.mac(), given, 6), 0) << "the MAC named in the record is the one requests must carry";
    EXPECT_EQ(r.factoryTestMode(), 1);
}

TEST(SearchRecord, RefusesKeysTheStationCouldNotRead)
{
    // Pairs a bad text with a fragment of the error expected for it, so a case cannot pass by
    // being refused for some other reason.
    const struct {
        const char *overrides;
        const char *error;
    } cases[] = {
        {"[1,2]", "one JSON object"},
        {"{\"DeviceName\":", "one JSON object"},
        {"{\"SerialNo\":12}", "\"SerialNo\" must be a text"},
        {"{\"ChannelNum\":\"2\"}", "\"ChannelNum\" must be a number"},
        {"{\"DeviceType\":\"DVR\"}", "\"DeviceType\" must be"},
        {"{\"MAC\":\"02-11-22-33-44-55\"}", "\"MAC\" must read like"},
        {"{\"GateWay\":\"10.0.0.256\"}", "\"GateWay\" must be a dotted IPv4 address"},
        {"{\"Status\":1e30}", "\"Status\" must be a whole number"},
        {"{\"Status\":-8}", "\"Status\" must be a whole number"},
        {"{\"Status\":2.5}", "\"Status\" must be a whole number"},
        // A key twice: the first copy would pass the checks and the last be used.
        {"{\"MAC\":\"02:11:22:33:44:55\",\"MAC\":[]}", "\"MAC\" is given twice"},
        {"{\"Status\":4,\"Status\":8555555555}", "\"Status\" is given twice"},
        {"{\"Address\":\"10.0.0.1\",\"Address\":\"x\"}", "\"Address\" is given twice"},
        {"{\"Status\":0,\"Status\":-5}", "\"Status\" is given twice"},
        {"{\"DeviceName\":\"a\",\"DeviceName\":\"a\"}", "\"DeviceName\" is given twice"},
    };
    for (const auto &c : cases) {
        // A new record per case, so the empty JSON checked below comes from this failed build and
        // not from an earlier one.
        testcam::SearchRecord r;
        std::string err;
        EXPECT_FALSE(r.build(nic(), c.overrides, err)) << c.overrides;
        EXPECT_NE(err.find(c.error), std::string::npos) << c.overrides << " -> " << err;
        EXPECT_EQ(r.json(), "");
    }
    testcam::SearchRecord r;
    std::string err;
    // The key and its type are fine here; only the 5000 characters make the finished answer too
    // long.
    EXPECT_FALSE(r.build(nic(), "{\"P2PQRCode\":\"" + std::string(5000, 'q') + "\"}", err));
    EXPECT_NE(err.find("does not fit"), std::string::npos);
}

// Gives its tests a record with default values and a deployment file that lasts as long as the
// test. The defaults of body() match that record, so a test only spells out what it wants to be
// wrong.
class SetupBody : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(deploy.ok());
        std::string err;
        ASSERT_TRUE(record.build(nic(), "", err)) << err;
    }

    // The body the station sends, built by the station's own builder.
    static std::string body(const char *ip, const char *mask, int dhcp = 0, const char *password = kPassword,
                            const char *mac = "02:00:5E:10:AB:01", const char *serial = "TC02005E10AB01")
    {
        KNetPara p;
        p.DHCP = dhcp;
        p.Address = ntohl(inet_addr(ip));
        p.Submask = ntohl(inet_addr(mask));
        p.GateWay = ntohl(inet_addr("10.20.0.1"));
        p.DNS = ntohl(inet_addr("10.20.0.2"));
        char buf[4096] = {};
        int n = KMessageParse::buildNetwork2("AA:BB:CC:DD:EE:FF", mac, serial, "admin", password, p, buf, sizeof buf);
        // The buffer starts zeroed and the text is read up to its first zero byte. A failed build
        // gives an empty string.
        return n > 0 ? std::string(buf) : std::string();
    }

    searchtest::DeployFile deploy;
    testcam::SearchRecord record;
};

TEST_F(SetupBody, NetworkSettingsWithTheRightLoginChangeTheAnswer)
{
    // 100 means the settings were applied; the refusals tested below have codes of their own.
    EXPECT_EQ(record.applyNetwork(body("10.20.0.64", "255.255.0.0"), "admin", kPassword), 100);
    EXPECT_EQ(stationView(record.json()),
              "type=a0000001 sn=TC02005E10AB01 cloud= model=TC-IPC1 name=testcam ver=V01.10.00 mac=02:00:5E:10:AB:01 "
              "dhcp=0 addr=10.20.0.64 mask=255.255.0.0 gw=10.20.0.1 dns=10.20.0.2 ch=1 spc=2 sc=2 nps=128 eth=1 ftm=0");

    // DHCP on: without a server on the link the addresses stay as they were.
    EXPECT_EQ(record.applyNetwork(body("0.0.0.0", "0.0.0.0", 1), "admin", kPassword), 100);
    KDevSrchUserData r;
    ASSERT_NE(stationView(record.json(), &r), "");
    EXPECT_EQ(r.DHCP, 1);
    EXPECT_STREQ(r.Address, "10.20.0.64");
}

TEST_F(SetupBody, RefusedRequestsChangeNothing)
{
    const std::string good = body("10.20.0.64", "255.255.0.0");
    const struct {
        std::string body;
        std::string user;
        int result;
    } cases[] = {
        {"not json", "admin", 108},
        {"{\"IP\":\"10.20.0.64\"}", "admin", 108},   // no DHCP
        {"{\"DHCP\":0,\"IP\":\"10.20.0.64\",\"Submask\":\"255.255.0.0\",\"GateWay\":\"0.0.0.0\",\"DNS\":\"0.0.0.0\"}",
         "admin", 119},
        {good, "operator", 120},
        {body("10.20.0.64", "255.255.0.0", 0, "guess"), "admin", 120},
        {body("10.20.0.64", "255.255.0.0", 0, kPassword, "02:00:5E:10:AB:02"), "admin", 111},
        {body("10.20.0.64", "255.255.0.0", 0, kPassword, "02:00:5E:10:AB:01", "TC0000"), "admin", 111},
        {body("0.0.0.0", "255.255.0.0"), "admin", 108},
        {body("224.0.0.9", "255.255.0.0"), "admin", 108},
        {body("10.20.0.64", "255.0.255.0"), "admin", 108},
        {body("10.20.0.64", "0.0.0.0"), "admin", 108},
    };
    for (const auto &c : cases) {
        // An empty body would mean the station's builder failed, and the case would no longer test
        // what it names.
        ASSERT_FALSE(c.body.empty());
        EXPECT_EQ(record.applyNetwork(c.body, c.user, kPassword), c.result) << c.body;
        // The record is shared by all cases, so comparing after each one shows which request left
        // a trace.
        EXPECT_EQ(stationView(record.json()), kDefaultView) << c.body;
    }
    // A tampered ciphertext or key never counts as a login.
    std::string tampered = good;
    // The searched text is 14 characters long, so this is the index of the first character of the
    // key's value.
    size_t at = tampered.find("\"EncryptKey\":\"") + 14;
    // Picks a letter that differs from the present one, so the key really changes whatever it was.
    tampered[at] = tampered[at] == 'A' ? 'B' : 'A';
    EXPECT_EQ(record.applyNetwork(tampered, "admin", kPassword), 120);
    // The body is the untouched one with a valid login, so only the camera's empty password can be
    // the cause.
    EXPECT_EQ(record.applyNetwork(good, "admin", ""), 120) << "a camera without a password takes no settings";
}

TEST_F(SetupBody, FactoryTestModeShowsInTheAnswer)
{
    // Goes on, off and on again, so leaving the mode is tested from a record that had it set.
    for (int mode : {3, 0, 1}) {
        EXPECT_EQ(record.applyFactoryTestMode(mode), 100);
        EXPECT_EQ(record.factoryTestMode(), mode);
        KDevSrchUserData r;
        ASSERT_NE(stationView(record.json(), &r), "");
        // The station's view only has on and off: mode 3 reads as 1 there, while factoryTestMode()
        // above still returns 3.
        EXPECT_EQ(r.FactoryTestMode, mode ? 1 : 0) << mode;
    }
}

TEST(SearchOptions, TakesItsOwnOptionsAndRefusesBadValues)
{
    testcam::SearchConfig c;
    std::string err;
    // NotMine lets the caller try the option itself, as search_camera does with --user, instead of
    // reporting an error.
    EXPECT_EQ(testcam::takeSearchOption("--port", "9101", c, err), testcam::OptionTaken::NotMine);
    EXPECT_EQ(testcam::takeSearchOption("--search-if", "eth1", c, err), testcam::OptionTaken::Taken);
    EXPECT_EQ(testcam::takeSearchOption("--search-json", "/tmp/r.json", c, err), testcam::OptionTaken::Taken);
    EXPECT_EQ(testcam::takeSearchOption("--announce-ms", "250", c, err), testcam::OptionTaken::Taken);
    EXPECT_EQ(c.ifname, "eth1");
    EXPECT_EQ(c.recordFile, "/tmp/r.json");
    EXPECT_EQ(c.announceMs, 250u);
    // Zero is accepted although it lies below the smallest interval of 100.
    EXPECT_EQ(testcam::takeSearchOption("--announce-ms", "0", c, err), testcam::OptionTaken::Taken);
    EXPECT_EQ(c.announceMs, 0u);
    // Just under the limit, negative, trailing letters, no digits at all, and a number too large
    // for 32 bits.
    for (const char *bad : {"99", "-5", "12x", "", "99999999999"})
        EXPECT_EQ(testcam::takeSearchOption("--announce-ms", bad, c, err), testcam::OptionTaken::Bad) << bad;
    // A null value is what the caller passes when the option is the last word on the command line.
    EXPECT_EQ(testcam::takeSearchOption("--search-if", nullptr, c, err), testcam::OptionTaken::Bad);
}

TEST(SearchAnswer, RefusesWhatItCannotServe)
{
    char dir[] = "/tmp/tcsearch-XXXXXX";
    // Fills in the X's of dir in place, so the paths below must be put together after this call.
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string bad = std::string(dir) + "/bad.json", big = std::string(dir) + "/big.json";
    std::ofstream(bad) << "{\"DHCP\":\"yes\"}";
    // Leading spaces keep this valid JSON, so at 5002 bytes only its length can be the reason for
    // refusal.
    std::ofstream(big) << std::string(5000, ' ') << "{}";
    // Each row breaks one setting and keeps the others usable, so the expected message shows which
    // check refused it. An empty file name means no record file; the row that passes dir itself
    // names a directory, which has to end in the "is empty" error.
    const struct {
        const char *ifname;
        std::string file;
        unsigned announceMs;
        const char *password;
        const char *error;
    } cases[] = {
        {"", "", 1000, "pw", "no interface"},
        {"nosuch9", "", 1000, "pw", "no network interface \"nosuch9\""},
        {"lo", "", 50, "pw", "every 100 ms"},
        {"lo", "", 1000, "", "password"},
        {"lo", std::string(dir) + "/missing.json", 1000, "pw", "cannot read"},
        {"lo", bad, 1000, "pw", "\"DHCP\" must be a number"},
        {"lo", dir, 1000, "pw", "is empty"},
        {"lo", big, 1000, "pw", "longer than one search answer"},
    };
    for (const auto &c : cases) {
        testcam::SearchConfig config;
        config.ifname = c.ifname;
        config.recordFile = c.file;
        config.announceMs = c.announceMs;
        config.password = c.password;
        config.port = 41399;
        testcam::SearchAnswer a;
        std::string err;
        EXPECT_FALSE(a.start(config, err)) << c.error;
        EXPECT_NE(err.find(c.error), std::string::npos) << err;
        // A refused start must not leave the responder running.
        EXPECT_FALSE(a.running());
    }
    // The files go first, because rmdir only removes an empty directory.
    unlink(bad.c_str());
    unlink(big.c_str());
    rmdir(dir);
}

} // namespace
