// The stream service over a login-version-1 connection, where every service
// frame travels as one plain datagram, so the test's camera socket sees and
// writes exact frames: frame layouts, what is encrypted (checked against
// OpenSSL), delivery, hostile frames, the public functions and the tables.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>

#include "deploy_key.h"
#include "evp_oracle.h"
#include "ss_node.h"
#include "ss_service_internal.h"
#include "ss_wrap.h"
#include "sservice.h"
#include "udp_test_support.h"

using namespace udptest;

namespace {

// Drives the stream service from both ends: through its public functions, and through a raw socket
// that plays the camera. The fixture starts the service, installs the command hook, opens a
// version 1 connection and sends one datagram so that the camera learns the client's port. Tests
// then compare what the camera reads, or write frames from the camera and poll the Owner that the
// callbacks fill under its mutex. Expected ciphertext comes from OpenSSL with kKey, which the
// deployment text also carries, and kIv, which is set as the packet key. The last two tests start
// and stop the service themselves.
const std::vector<uint8_t> kKey = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe,
                                   0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
const uint8_t kIv[16] = {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
                         0xa8, 0xa9, 0xaa, 0xab, 0xac, 0xad, 0xae, 0xaf};

// Base64 takes 4 characters for each started group of 3 bytes, and EVP_EncodeBlock also writes a
// NUL, hence the extra byte that the resize drops. 16 bytes need a buffer of 25 and give 24
// characters.
std::string b64(const uint8_t *p, size_t n)
{
    std::string out(4 * ((n + 2) / 3) + 1, '\0');
    int len = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(&out[0]), p, (int)n);
    out.resize((size_t)len);
    return out;
}

// Each call starts again from kIv, so every frame is expected to be encrypted on its own, whatever
// was sent before it. Callers fill the text with zeros to whole 16-byte blocks first.
std::vector<uint8_t> cbc(bool enc, const std::string &in)
{
    return evp::run("cbc", enc, kKey, kIv, std::vector<uint8_t>(in.begin(), in.end()));
}

std::string str(const std::vector<uint8_t> &v)
{
    return std::string(v.begin(), v.end());
}

// Lowest byte first: 26 becomes 1a 00 00 00.
std::string le32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = (char)(v >> (8 * i));
    return s;
}

// Builds the value from the highest byte down. The cast to uint8_t matters: a byte of 0x80 or more
// could otherwise be sign-extended over the upper bits. There is no bounds check, so callers
// assert the size first.
uint32_t rd32(const std::string &d, size_t off)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | (uint8_t)d[off + i];
    return v;
}

// The step of 7 is odd, so the bytes repeat only after 256 positions and a shifted or swapped
// block shows up in a comparison. Different small seeds differ at every position.
std::string pattern(size_t n, int seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = (char)((i * 7 + seed) & 0xff);
    return s;
}

// Nine bytes: the kind 2, the length in four bytes, then four single bytes. The length is that of
// the plain payload, not of the padded one: 100 bytes sent as 112 still say 100.
std::string media_header(uint32_t len, uint8_t ch, uint8_t st, uint8_t ft, uint8_t unenc)
{
    return std::string(1, '\x02') + le32(len) + (char)ch + (char)st + (char)ft + (char)unenc;
}

// Collects what the callbacks report. The mutex guards the vectors; closes is atomic and is read
// without it.
struct Owner {
    std::mutex m;
    std::vector<std::string> media;      // onmessage_ext payloads
    std::vector<std::string> raw;        // onmessage bytes (from the channel byte)
    std::vector<int> frametypes;
    std::vector<int> statuses;
    std::atomic<int> closes{0};
    std::vector<std::string> commands;   // control messages handed to the hook

    // Takes the mutex itself, which is not recursive, so it must not be called with m already
    // held.
    size_t media_count()
    {
        std::lock_guard<std::mutex> g(m);
        return media.size();
    }
};

Owner *g_owner = nullptr; // the hook has no owner pointer of its own

void on_msg(void *, void *, void *u, uint8_t, const uint8_t *msg, uint32_t size, int)
{
    auto *o = static_cast<Owner *>(u);
    std::lock_guard<std::mutex> g(o->m);
    o->raw.emplace_back(reinterpret_cast<const char *>(msg), size);
}

// Payload and frame type are added under one lock, so entry i of both vectors belongs to the same
// frame.
void on_ext(void *, void *, void *u, uint8_t, uint8_t, uint8_t ft, const uint8_t *msg, uint32_t size, int)
{
    auto *o = static_cast<Owner *>(u);
    std::lock_guard<std::mutex> g(o->m);
    o->media.emplace_back(reinterpret_cast<const char *>(msg), size);
    o->frametypes.push_back(ft);
}

void on_connect(void *, void *, void *u, int status, int)
{
    auto *o = static_cast<Owner *>(u);
    std::lock_guard<std::mutex> g(o->m);
    o->statuses.push_back(status);
}

void on_close(void *, void *, void *u)
{
    static_cast<Owner *>(u)->closes++;
}

void on_command(tree_node *, const char *text, uint32_t len)
{
    std::lock_guard<std::mutex> g(g_owner->m);
    g_owner->commands.emplace_back(text, len);
}

// Gives each test a fresh service, connection and camera socket. The members are destroyed only
// after TearDown has stopped the service, so the owner outlives the callbacks that write to it.
class StreamService : public ::testing::Test {
protected:
    // Runs once before the first fixture object is built, so the members are created inside the
    // private namespace.
    static void SetUpTestSuite() { enter_private_netns(); }

    // g_owner is set before the hook is installed because on_command uses it without a null check.
    // The hook is in place before the connection exists, so no command frame can come in ahead of
    // it.
    void SetUp() override
    {
        g_owner = &owner;
        ASSERT_EQ(sservice_init(), 0);
        ss_client_hooks h;
        memset(&h, 0, sizeof h);
        h.oncommand = on_command;
        sservice_set_client_hooks(&h);
        handle = connect(1);
        ASSERT_NE(handle, nullptr);
        // The camera learns the connection's port from its first datagram.
        uint8_t *bufs[2] = {(uint8_t *)"hi", nullptr};
        int lens[2] = {2, 0};
        ASSERT_EQ(sservice_stream_senddata(handle, 0, 0, 2, bufs, lens, 0, 0), 0);
        ASSERT_FALSE(cam.recv(1000, &clientport).empty());
    }

    // The service stops first; only then are the hook and g_owner cleared, since a command
    // arriving in between would go through a null pointer.
    void TearDown() override
    {
        EXPECT_EQ(sservice_destroy(), 0);
        sservice_set_client_hooks(nullptr);
        g_owner = nullptr;
    }

    // The heartbeat fields stay 0 on purpose of the zeroed struct: one test checks the values that
    // the service puts in their place.
    void *connect(int version)
    {
        streams_serverconf conf;
        memset(&conf, 0, sizeof conf);
        conf.servertype = SS_SERVERTYPE_UDP_CLIENT;
        conf.ip = loopback_ip();
        conf.port = cam.port();
        conf.version = version;
        conf.puserdata = &owner;
        ss_events evs;
        memset(&evs, 0, sizeof evs);
        evs.onmessage = on_msg;
        evs.onmessage_ext = on_ext;
        evs.onconnect = on_connect;
        evs.onclose = on_close;
        return sservice_connect(&conf, &evs);
    }

    // The node found is held and must be given back, also when the key is refused, so the result
    // is kept until after the release.
    int set_key(const std::string &text)
    {
        tree_node *n = sservice_find_node(handle);
        int r = sservice_client_set_packetkey(n, text.c_str());
        sservice_release_node(n);
        return r;
    }

    // The packet key serves as the CBC start vector; the cipher key itself comes from the
    // deployment text.
    void use_key() { ASSERT_EQ(set_key(b64(kIv, 16)), 0); }

    // Sends on fixed values 3 and 1, which the expected header must repeat. The payload may come
    // in two pieces, which the service joins.
    std::string send_media(uint8_t ft, const std::string &a, const std::string &b = std::string())
    {
        uint8_t *bufs[2] = {(uint8_t *)a.data(), (uint8_t *)b.data()};
        int lens[2] = {(int)a.size(), (int)b.size()};
        EXPECT_EQ(sservice_stream_senddata(handle, 3, 1, ft, bufs, lens, 0, 1), 0);
        return cam.recv(1000);
    }

    // Declared first and so built first: the key text is in place before SetUp starts the service.
    TempDeploy deploy{TempDeploy::keyLine(kKey)};
    RawSocket cam;
    Owner owner;
    void *handle = nullptr;
    uint16_t clientport = 0;
};

TEST_F(StreamService, HandshakeCommandFrameIsPaddedAndEncrypted)
{
    use_key();
    const std::string text = "{\"operation\":\"handshake\"}";
    // 25 characters and the closing NUL, which is sent as part of the command.
    ASSERT_EQ(text.size() + 1, 26u);
    tree_node *n = sservice_find_node(handle);
    ASSERT_EQ(sservice_send_cmd_bynode(n, (uint8_t *)text.c_str(), 26, 0), 0);
    sservice_release_node(n);
    std::string d = cam.recv(1000);
    // A 5-byte header, then 26 bytes filled up to two blocks of 16. The length field below still
    // says 26.
    ASSERT_EQ(d.size(), 5u + 32u);
    EXPECT_EQ(d[0], 1);
    EXPECT_EQ(rd32(d, 1), 26u);
    // Seven zeros after 25 characters: the NUL of the text and six bytes of fill.
    std::string plain = text + std::string(7, '\0');
    EXPECT_EQ(d.substr(5), str(cbc(true, plain)));
}

TEST_F(StreamService, MediaFramesEncryptOnlyTheirPrefix)
{
    use_key();
    // Type 1 encrypts at most its first 128 bytes: of 300 bytes, 128 are encrypted and 172 follow
    // in plain. A prefix that ends inside a block is padded, so 100 bytes take 112 on the wire.
    // Types 2 and 4 stay plain although a key is set.
    struct Case {
        uint8_t ft;
        size_t len;
        size_t enc;   // plain bytes encrypted
        size_t wire;  // payload bytes on the wire
    } cases[] = {
        {1, 300, 128, 300}, {1, 100, 100, 112}, {1, 128, 128, 128}, {2, 300, 0, 300},
        {4, 50, 0, 50},     {6, 40, 40, 48},    {6, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "frametype " << int(c.ft) << " len " << c.len);
        std::string payload = pattern(c.len, c.ft);
        // Split across both buffers to cover the gathering.
        std::string d = send_media(c.ft, payload.substr(0, c.len / 3), payload.substr(c.len / 3));
        ASSERT_EQ(d.size(), 9 + c.wire);
        EXPECT_EQ(d.substr(0, 9), media_header((uint32_t)c.len, 3, 1, c.ft, 0)); // a client sends flag 0
        std::string prefix = payload.substr(0, c.enc);
        // Rounds up to whole blocks: 100 becomes 112, 128 stays 128 and 0 stays 0.
        prefix.resize((c.enc + 15) / 16 * 16, '\0');
        size_t enclen = prefix.size();
        if (enclen) {
            EXPECT_EQ(d.substr(9, enclen), str(cbc(true, prefix)));
        }
        // What follows the prefix must be untouched. When all of the payload was encrypted, both
        // sides are empty strings.
        EXPECT_EQ(d.substr(9 + enclen), payload.substr(c.enc));
    }
}

TEST_F(StreamService, ReceivedFramesAreDecryptedAndCutToTheirLength)
{
    use_key();
    std::string iframe = pattern(100, 9);
    std::string padded = iframe + std::string(12, '\0');
    // 112 bytes are carried but the header says 100, so the 12 bytes of fill must not reach the
    // owner.
    cam.send_to(clientport, media_header(100, 2, 1, 1, 0) + str(cbc(true, padded)));
    std::string big = pattern(300, 4);
    // Only the first 128 bytes are encrypted; the other 172 are appended as they are.
    cam.send_to(clientport, media_header(300, 2, 1, 1, 0) + str(cbc(true, big.substr(0, 128))) + big.substr(128));
    std::string cmd = pattern(40, 5);
    // Type 6 is encrypted over all its 40 bytes, filled up to 48.
    cam.send_to(clientport, media_header(40, 0, 0, 6, 0) + str(cbc(true, cmd + std::string(8, '\0'))));
    std::string pframe = pattern(70, 6);
    cam.send_to(clientport, media_header(70, 2, 1, 2, 0) + pframe);
    // The count is polled before the mutex is taken, as media_count() locks it itself.
    ASSERT_TRUE(wait_until([&] { return owner.media_count() == 4; }));
    std::lock_guard<std::mutex> g(owner.m);
    EXPECT_EQ(owner.media[0], iframe);
    EXPECT_EQ(owner.media[1], big);
    EXPECT_EQ(owner.media[2], cmd);
    EXPECT_EQ(owner.media[3], pframe);
    EXPECT_EQ(owner.frametypes, (std::vector<int>{1, 1, 6, 2}));
    // onmessage gets the same frame from its channel byte on.
    EXPECT_EQ(owner.raw[3], std::string("\x02\x01\x02\x00", 4) + pframe);
}

TEST_F(StreamService, CommandFramesReachTheControlLayerDecrypted)
{
    const std::string plain = "{\"operation\":\"logout\"}";
    // No key is set yet, so 23 plain bytes are a valid command although they are not whole blocks.
    cam.send_to(clientport, std::string(1, '\x01') + le32((uint32_t)plain.size() + 1) + plain + '\0');
    // The plain command must have arrived before the key is set; otherwise it could be handled as
    // an encrypted one.
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard<std::mutex> g(owner.m);
        return owner.commands.size() == 1;
    }));
    use_key();
    const std::string text = "{\"operation\":\"handshake\"}";
    std::string padded = text + std::string(7, '\0');
    cam.send_to(clientport, std::string(1, '\x01') + le32(26) + str(cbc(true, padded)));
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard<std::mutex> g(owner.m);
        return owner.commands.size() == 2;
    }));
    std::lock_guard<std::mutex> g(owner.m);
    // The delivered length includes the NUL but none of the fill: 26 bytes for the second command,
    // not 32.
    EXPECT_EQ(owner.commands[0], plain + '\0');
    EXPECT_EQ(owner.commands[1], text + '\0');
}

TEST_F(StreamService, HostileFramesAreDroppedAndTheConnectionStays)
{
    // The key is needed for the cases below whose encrypted part is not whole blocks; without one,
    // such lengths are accepted.
    use_key();
    const std::string hostile[] = {
        std::string(1, '\x02'),                                  // shorter than any header
        std::string("\x02\x05\x00", 3),                          // cut inside the header
        std::string("\x01\x10\x00", 3),                          // command header cut
        std::string("\x07", 1) + std::string(20, 'x'),           // unknown kind
        media_header(1000, 0, 0, 2, 0) + std::string(20, 'p'),   // length beyond the data
        media_header(0xffffffffu, 0, 0, 2, 0),                   // length beyond, nothing sent
        media_header(20, 0, 0, 6, 0) + std::string(20, 'c'),     // encrypted command not whole blocks
        media_header(20, 0, 0, 1, 0) + std::string(20, 'i'),     // key frame prefix not whole blocks
        std::string(1, '\x01') + le32(20) + std::string(20, 'j'), // command frame not whole blocks
        std::string(1, '\x01') + le32(100) + std::string(16, 'k'), // command length beyond the data
    };
    for (const std::string &h : hostile)
        cam.send_to(clientport, h);
    std::string good = pattern(33, 1);
    // A valid frame sent last shows that the connection still receives after all the bad ones.
    cam.send_to(clientport, media_header(33, 0, 0, 2, 0) + good);
    // Waits for at least one frame, not exactly one, so a wrongly delivered frame fails the size
    // check below and not the wait.
    ASSERT_TRUE(wait_until([&] { return owner.media_count() >= 1; }));
    // Leaves time for a late extra delivery before the counts are checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::lock_guard<std::mutex> g(owner.m);
    ASSERT_EQ(owner.media.size(), 1u);
    EXPECT_EQ(owner.media[0], good);
    EXPECT_TRUE(owner.commands.empty());
    EXPECT_TRUE(owner.statuses.empty());
}

TEST_F(StreamService, PacketKeyMustBeSixteenBytes)
{
    const uint8_t long_iv[32] = {1, 2, 3};
    // 17 bytes give 24 base64 characters, just as 16 do, so the length of the text cannot tell
    // them apart: the decoded length has to be checked.
    const std::string refused[] = {b64(long_iv, 32), b64(kIv, 15), "", "not base64 at all!", b64(long_iv, 17)};
    for (const std::string &k : refused)
        EXPECT_EQ(set_key(k), -1) << k;
    // Nothing was taken: frames still go out in plain.
    std::string d = send_media(1, pattern(40, 2));
    // A type 1 frame is encrypted as soon as a key is set, so plain bytes here show that no
    // refused text left a key behind.
    EXPECT_EQ(d.substr(9), pattern(40, 2));
    EXPECT_EQ(set_key(b64(kIv, 16)), 0);
    // 32 bytes are two whole blocks, so no fill enters the comparison.
    d = send_media(1, pattern(32, 2));
    EXPECT_EQ(d.substr(9), str(cbc(true, pattern(32, 2))));
}

TEST_F(StreamService, SessionIdMovesAVersionOneConnectionToKcp)
{
    tree_node *n = sservice_find_node(handle);
    EXPECT_EQ(sservice_client_set_ssessionid(n, 0x0001abcd), 0);
    sservice_release_node(n);
    std::string d = send_media(2, "payload");
    // At least a whole KCP header of 24 bytes, and enough for rd32 to read.
    ASSERT_GE(d.size(), 24u);
    // Only the low 16 bits of the session id become the conversation number: 0x0001abcd gives
    // 0xabcd.
    EXPECT_EQ(rd32(d, 0), 0xabcdu);
}

TEST_F(StreamService, PublicFunctionsAnswerAsDocumented)
{
    char ver[SSERVICE_VERSION_TEXT_SIZE];
    EXPECT_STREQ(sservice_get_version(ver), "V1.1.8_B20250422_110015");
    // SetUp has already started the service, and a second start is refused.
    EXPECT_EQ(sservice_init(), -1);
    EXPECT_EQ(connect(3), nullptr);
    EXPECT_EQ(sservice_connect(nullptr, nullptr), nullptr);
    // A made-up handle value that is only looked up and must never be followed as a pointer.
    void *unknown = reinterpret_cast<void *>(uintptr_t{0x7ffffff0});
    EXPECT_EQ(sservice_delete(unknown), -1);
    EXPECT_EQ(sservice_bind_usrdata(unknown, nullptr), -1);
    uint8_t *bufs[2] = {(uint8_t *)"x", nullptr};
    int lens[2] = {1, 0};
    // A missing length array answers -1, while an unknown handle in the next call answers -2.
    EXPECT_EQ(sservice_stream_senddata(handle, 0, 0, 2, bufs, nullptr, 0, 0), -1);
    EXPECT_EQ(sservice_stream_senddata(unknown, 0, 0, 2, bufs, lens, 0, 0), -2);

    // Heartbeat values below 1 run as 5 and 3.
    tree_node *n = sservice_find_node(handle);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(sservice_client_of(n)->serviceconf.heartbeat_timeinterval, 5);
    EXPECT_EQ(sservice_client_of(n)->serviceconf.heartbeat_timeoutcounts, 3);
    sservice_release_node(n);

    streams_service_run_clientinfo info;
    EXPECT_EQ(sservice_getclientinfo(nullptr, 0, &info), -1);
    EXPECT_EQ(sservice_getclientinfo(unknown, 0, &info), -2);
    // With 1 as second argument the lookup goes by the user data given at connect, here the owner,
    // and not by the handle.
    ASSERT_EQ(sservice_getclientinfo(&owner, 1, &info), 0);
    EXPECT_EQ(info.servertype, SS_SERVERTYPE_UDP_CLIENT);
    EXPECT_EQ(info.ip, loopback_ip());
    EXPECT_EQ(info.port, cam.port());
    EXPECT_EQ(info.channelcounts, 0);

    // A local close: exactly one onclose and one onconnect with status 3.
    EXPECT_EQ(sservice_delete(handle), 0);
    ASSERT_TRUE(wait_until([&] { return owner.closes.load() == 1; }));
    // Waits on after the first onclose, so that a second one would be counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(owner.closes.load(), 1);
    {
        std::lock_guard<std::mutex> g(owner.m);
        EXPECT_EQ(owner.statuses, std::vector<int>{3});
    }
    // The handle may stay known for a moment after onclose, so the delete is repeated until it
    // answers -1.
    EXPECT_TRUE(wait_until([&] { return sservice_delete(handle) == -1; }));
    EXPECT_EQ(sservice_stream_senddata(handle, 0, 0, 2, bufs, lens, 0, 0), -2);
}

TEST_F(StreamService, FailedSendClosesTheConnection)
{
    // The node stays held until after the failed send, which keeps c valid; c must not be used
    // once the node is released.
    tree_node *n = sservice_find_node(handle);
    streams_clientinfo *c = sservice_client_of(n);
    // The transport connection goes away under the service.
    ss_wrap_close_client(c->pclient, c->serviceconf.servertype);
    // The send below can only fail as intended once the transport no longer knows its handle.
    ASSERT_TRUE(wait_until([&] { return ss_wrap_getclientinfo(c->pclient, 13, nullptr, nullptr) == -1; }));
    uint8_t *bufs[2] = {(uint8_t *)"x", nullptr};
    int lens[2] = {1, 0};
    EXPECT_EQ(sservice_stream_senddata_data(n, 0, 0, 2, bufs, lens, 0, 0), SS_ERRFLAG_SEND);
    sservice_release_node(n);
    ASSERT_TRUE(wait_until([&] { return owner.closes.load() == 1; }));
    std::lock_guard<std::mutex> g(owner.m);
    EXPECT_EQ(owner.statuses, std::vector<int>{SS_ERRFLAG_SEND}); // no control layer: the flag itself
}

TEST(StreamServiceTables, UnknownKindsAnswerMinusOne)
{
    // Declared before the service starts, and still there after it has been destroyed.
    Owner owner;
    ASSERT_EQ(sservice_init(), 0);
    uint32_t sid = 1, ip = 0, a = 0, b = 0;
    uint16_t port = 0;
    uint8_t flag = 0;
    int count = 0;
    // Not a real object: each call must refuse the type before it touches the handle.
    void *h = reinterpret_cast<void *>(uintptr_t{1});
    uint8_t *bufs[SS_WRAP_BUFS] = {};
    int lens[SS_WRAP_BUFS] = {};
    // 12 and 14 lie on either side of 13, the type of a client connection, so a range check that
    // is off by one would show.
    for (int type : {0, 2, 4, 12, 14}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(ss_wrap_getclientinfo(h, type, &ip, &port), -1);
        EXPECT_EQ(ss_wrap_getvideo_frameinfo(h, type, nullptr, 0, &count, 0), -1);
        EXPECT_EQ(ss_wrap_getbuffer_info(h, type, &a, &b, &flag), -1);
        EXPECT_EQ(ss_wrap_sendframe(h, type, 0, 0, 6, bufs, lens, 2), -1);
        EXPECT_EQ(ss_wrap_bind_extdata(h, type, nullptr), -1);
        EXPECT_EQ(ss_wrap_set_security_ssession(h, type, &sid), -1);
        EXPECT_EQ(ss_wrap_close_client(h, type), -1);
        EXPECT_EQ(ss_wrap_delete(h, type), -1);
        streams_serverconf conf;
        memset(&conf, 0, sizeof conf);
        conf.servertype = type;
        EXPECT_EQ(ss_wrap_create(0, &conf, nullptr), nullptr);
        conf.puserdata = &owner;
        ss_events evs;
        memset(&evs, 0, sizeof evs);
        evs.onconnect = on_connect;
        evs.onclose = on_close;
        // Handlers and user data are set this time, so a refused connect that still raised an
        // event would be recorded.
        EXPECT_EQ(sservice_connect(&conf, &evs), nullptr);
    }
    // The owner never got a handle for those: it hears nothing of them.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    // After the shutdown the statuses can be read without the mutex.
    EXPECT_EQ(sservice_destroy(), 0);
    EXPECT_EQ(owner.closes.load(), 0);
    EXPECT_TRUE(owner.statuses.empty());
}

} // namespace

namespace {

TEST(StreamServiceMemory, PoolParametersAndEverythingReturnedAtShutdown)
{
    // This test does not use the fixture, so it enters the namespace and deploys the key itself.
    enter_private_netns();
    TempDeploy deploy{TempDeploy::keyLine(kKey)};
    ss_streams_system_param off = {1, 0, 0, 0, 0}; // no size: no pool
    sservice_set_sparam(&off);
    streams_service_memory_info info;
    memset(&info, 0, sizeof info);
    sservice_get_smemoryinfo(&info);
    EXPECT_EQ(info.openmempool, 0);

    ss_streams_system_param on = {1, 16u * 1024u * 1024u, 0, 0, 0};
    sservice_set_sparam(&on);
    // Cleared before every query, so that values from an earlier answer cannot satisfy the checks.
    memset(&info, 0, sizeof info);
    sservice_get_smemoryinfo(&info);
    EXPECT_EQ(info.openmempool, 1);
    // The parameters left at 0 above are reported as 10 and 5.
    EXPECT_EQ(info.allmax_connect_counts, 10);
    EXPECT_EQ(info.max_videostreams_counts, 5);
    EXPECT_GT(info.max_malloc_mem_size, 0u);

    // A connection's whole life in pool memory; shutdown hands all of it back.
    ASSERT_EQ(sservice_init(), 0);
    RawSocket cam;
    streams_serverconf conf;
    memset(&conf, 0, sizeof conf);
    conf.servertype = SS_SERVERTYPE_UDP_CLIENT;
    conf.ip = loopback_ip();
    conf.port = cam.port();
    conf.version = 2;
    ss_events evs;
    memset(&evs, 0, sizeof evs);
    void *h = sservice_connect(&conf, &evs);
    ASSERT_NE(h, nullptr);
    tree_node *n = sservice_find_node(h);
    EXPECT_EQ(sservice_client_set_packetkey(n, b64(kIv, 16).c_str()), 0);
    // Released before the shutdown, which expects nothing to be left in use.
    sservice_release_node(n);
    std::string payload = pattern(5000, 3);
    uint8_t *bufs[2] = {(uint8_t *)payload.data(), nullptr};
    int lens[2] = {(int)payload.size(), 0};
    EXPECT_EQ(sservice_stream_senddata(h, 0, 0, 1, bufs, lens, 0, 0), 0);
    EXPECT_FALSE(cam.recv(1000).empty());
    memset(&info, 0, sizeof info);
    sservice_get_smemoryinfo(&info);
    // Read while the connection is still open, so the zero after the shutdown means something.
    EXPECT_GT(info.used_mem_size, 0u);
    EXPECT_EQ(sservice_destroy(), 0);
    // The pool could only be dropped with nothing of it left in use.
    memset(&info, 0, sizeof info);
    sservice_get_smemoryinfo(&info);
    EXPECT_EQ(info.max_malloc_mem_size, 0u);

    // The setting belongs to the whole process, so it is switched off again for tests that run
    // later.
    ss_streams_system_param none = {0, 0, 0, 0, 0};
    sservice_set_sparam(&none);
}

} // namespace
