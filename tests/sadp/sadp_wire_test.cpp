/*
 * Checks the datagram and context formats in memory, without a network. Messages are encoded and
 * decoded again to show that nothing is lost, and a good datagram is altered in one place at a
 * time to show that the decoder refuses it and gives a reason. The context test writes addressing
 * data to raw bytes, looks at fixed offsets and reads it back.
 */
#include "sadp_wire.h"

#include <arpa/inet.h>
#include <endian.h>
#include <gtest/gtest.h>
#include <string.h>

using namespace sadpwire;

namespace {

// Encoding must succeed even for content that decode refuses, such as "not json" in a SearchAnswer
// or an Announce with port 0. The reject table relies on this to build such datagrams.
std::string wireOf(uint8_t type, const std::string& body, uint16_t port = 37310)
{
    Message m;
    m.type = type;
    m.txid = 0x01020304;
    m.port = port;
    m.body = body;
    std::string out;
    EXPECT_TRUE(encode(m, out));
    return out;
}

bool decodes(const std::string& wire, const char** why = nullptr)
{
    Message m;
    return decode(reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), m, why);
}

} // namespace

TEST(SadpWire, RoundTripKeepsEveryField)
{
    Message m;
    m.type = SetEthAck;
    m.txid = 0xdeadbeef;
    const uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    memcpy(m.mac, mac, 6);
    m.port = 40000;
    // A negative number shows that the sign survives the wire.
    m.value = -7;
    std::string wire;
    ASSERT_TRUE(encode(m, wire));
    // No body was set, so the header is the whole datagram.
    ASSERT_EQ(wire.size(), kHeaderSize);
    EXPECT_EQ(wire.substr(0, 4), "ZSDP");
    Message back;
    ASSERT_TRUE(decode(reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), back, nullptr));
    EXPECT_EQ(back.type, SetEthAck);
    EXPECT_EQ(back.txid, 0xdeadbeefu);
    EXPECT_EQ(memcmp(back.mac, mac, 6), 0);
    EXPECT_EQ(back.port, 40000);
    EXPECT_EQ(back.value, -7);

    EXPECT_TRUE(decodes(wireOf(SearchAnswer, "{\"SerialNo\":\"A1\"}")));
}

TEST(SadpWire, RejectsMalformedDatagrams)
{
    std::string good = wireOf(Announce, "{\"a\":1}");
    struct Case {
        const char* name;
        std::string wire;
    };
    // Bytes 0 to 3 hold "ZSDP", byte 4 the version and byte 5 the type.
    std::string badMagic = good; badMagic[0] = 'X';
    std::string badVersion = good; badVersion[4] = 2;
    std::string badType = good; badType[5] = 9;
    std::string zeroType = good; zeroType[5] = 0;
    std::string longer = good + "x";
    std::string shorter = good.substr(0, good.size() - 1);
    // Overwrites the letter a in the body, so the stated length still fits.
    std::string nul = good; nul[kHeaderSize + 2] = '\0';
    const Case cases[] = {
        {"empty", std::string()},
        {"short header", good.substr(0, kHeaderSize - 1)},
        {"bad magic", badMagic},
        {"bad version", badVersion},
        {"unknown type", badType},
        {"type zero", zeroType},
        {"body longer than stated", longer},
        {"body shorter than stated", shorter},
        {"NUL inside body", nul},
        {"answer not JSON", wireOf(SearchAnswer, "not json")},
        {"answer JSON array", wireOf(SearchAnswer, "[1,2]")},
        {"announce without port", wireOf(Announce, "{}", 0)},
        {"search request with body", wireOf(SearchRequest, "{}")},
        {"oversized", std::string(kMaxDatagram + 1, 'Z')},
    };
    for (const Case& c : cases) {
        // Starts as null for each case, so a reason left by an earlier case cannot pass for this
        // one.
        const char* why = nullptr;
        EXPECT_FALSE(decodes(c.wire, &why)) << c.name;
        EXPECT_NE(why, nullptr) << c.name;
    }
    // A null buffer is refused as well.
    Message m;
    EXPECT_FALSE(decode(nullptr, 100, m, nullptr));
}

TEST(SadpWire, EncodeRefusesBodiesThatCannotTravel)
{
    Message m;
    m.type = SetEthRequest;
    m.body = std::string(kMaxBody + 1, 'a');
    std::string out;
    EXPECT_FALSE(encode(m, out));
    // The length 11 is given so that the zero and the text after it stay in the body.
    m.body = std::string("{\"a\":\"b\0c\"}", 11);
    EXPECT_FALSE(encode(m, out));
    // Spaces are no JSON object, yet encode takes them: it is the size that counts here, and the
    // largest body fills the largest datagram exactly.
    m.body = std::string(kMaxBody, ' ');
    EXPECT_TRUE(encode(m, out));
    EXPECT_EQ(out.size(), kMaxDatagram);
}

TEST(SadpWire, ContextCarriesAddressingAndKindAtByte40)
{
    Context c;
    c.cameraAddr = htonl(0x0a4e0002);
    c.cameraPort = 37310;
    const uint8_t mac[6] = {2, 0, 0, 0, 0, 9};
    memcpy(c.mac, mac, 6);
    // The adapter field is 16 bytes from byte 16. Of these 21 characters it keeps 15,
    // "averyveryverylo", and byte 31 stays zero.
    c.adapter = "averyveryverylongname";
    c.ifindex = 7;
    c.kind = 4;
    uint8_t raw[kContextSize];
    writeContext(c, raw);
    // Read by its raw offset, so a change of layout fails here even if writeContext and
    // readContext still agree.
    uint32_t kind;
    memcpy(&kind, raw + 40, 4);
    EXPECT_EQ(le32toh(kind), 4u);
    EXPECT_EQ(raw[16 + 15], 0) << "adapter text stays terminated";
    Context back;
    ASSERT_TRUE(readContext(raw, back));
    EXPECT_EQ(back.cameraAddr, c.cameraAddr);
    EXPECT_EQ(back.cameraPort, 37310);
    EXPECT_EQ(memcmp(back.mac, mac, 6), 0);
    EXPECT_EQ(back.adapter, "averyveryverylo");
    EXPECT_EQ(back.kind, 4u);

    uint8_t zero[kContextSize] = {};
    EXPECT_FALSE(readContext(zero, back));
    raw[0] = 9;
    EXPECT_FALSE(readContext(raw, back));
}
