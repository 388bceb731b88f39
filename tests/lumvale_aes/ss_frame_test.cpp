/*
 * Tests how service frames are built and opened, comparing both the bytes on the wire and the
 * payload that comes back. For media frames, roundTrip prepares a frame, flattens it with wire and
 * opens a copy, handing payload, wire bytes and encrypted length back to the test. Command frames
 * are put together by hand from a header and an encrypted body. The fixture holds one context
 * whose key comes from a temporary deploy file, and evp::run supplies the expected cipher text.
 * The last test feeds in malformed frames and tells the refusals apart by return code.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "deploy_key.h"
#include "evp_oracle.h"
#include "ss_frame.h"
#include "ssystem_mem.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kKey = {0x3c, 0x9d, 0x42, 0x7b, 0xe8, 0x06, 0xf1, 0x2a, 0x93, 0xc4, 0x58, 0x6d, 0xb7, 0x5e, 0x11, 0xa0};
const Bytes kVi(16, 0x42);

// Steps by 7 modulo 256, so the values repeat only after 256 bytes and a shifted or swapped range
// shows up. Different seeds tell the two source buffers apart.
Bytes pattern(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(seed + i * 7);
    return b;
}

// What the frame writer puts on the wire for a media frame.
Bytes wire(const ss_media_frame_out &f)
{
    // The order is fixed: header, encrypted prefix, then whatever is left of each source buffer. A
    // null rest pointer means that buffer has nothing left to send in plain form.
    Bytes w(f.header, f.header + SS_MEDIA_FRAME_HEADER_LEN);
    if (f.enc)
        w.insert(w.end(), f.enc, f.enc + f.enclen);
    for (int i = 0; i < 2; ++i)
        if (f.rest[i])
            w.insert(w.end(), f.rest[i], f.rest[i] + f.restlen[i]);
    return w;
}

class SsFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx_ = packet_aes_open(kVi.data());
        ASSERT_NE(ctx_, nullptr);
    }
    void TearDown() override { packet_aes_close(ctx_); }

    // Sends a media frame from two buffers and opens it as the receiver does.
    Bytes roundTrip(uint8_t frametype, uint8_t unenc, const Bytes &a, const Bytes &b, Bytes *onWire,
                    int *encrypted)
    {
        // The prepare call takes writable pointers, hence the casts from the const inputs.
        uint8_t *bufs[2] = {const_cast<uint8_t *>(a.data()), const_cast<uint8_t *>(b.data())};
        int lens[2] = {int(a.size()), int(b.size())};
        ss_media_frame_out f;
        EXPECT_EQ(ss_media_frame_prepare(ctx_, 3, 1, frametype, unenc, bufs, lens, &f), 0);
        *encrypted = f.enclen;
        *onWire = wire(f);
        // Must come after wire, which has copied the encrypted part by now; f.enc is not to be
        // used from here on.
        ss_media_frame_release(&f);
        // Opening works on a copy, so onWire keeps the bytes as sent and the caller can still
        // compare the cipher text.
        Bytes rx = *onWire;
        ss_frame_header h;
        uint8_t *payload = nullptr;
        uint32_t len = 0;
        EXPECT_EQ(ss_frame_open(ctx_, rx.data(), uint32_t(rx.size()), &h, &payload, &len), 0);
        EXPECT_EQ(h.kind, SS_FRAME_KIND_MEDIA);
        EXPECT_EQ(h.channel, 3);
        EXPECT_EQ(h.streamtype, 1);
        EXPECT_EQ(h.frametype, frametype);
        // The payload is copied out while rx is still alive.
        return Bytes(payload, payload + len);
    }

    // Declared as a member so that the key is installed before SetUp opens the context.
    TempDeploy deploy_{TempDeploy::keyLine(kKey)};
    packet_aes_info *ctx_ = nullptr;
};

TEST_F(SsFrame, HandshakeCommandFrame)
{
    const char msg[] = "{\"operation\":\"handshake\"}"; // 25 characters and the NUL
    ASSERT_EQ(sizeof msg, 26u);
    int encLen = 0;
    uint8_t *enc = packet_aes_encrypt(ctx_, reinterpret_cast<const uint8_t *>(msg), sizeof msg, &encLen);
    ASSERT_NE(enc, nullptr);
    Bytes frame(SS_CMD_FRAME_HEADER_LEN);
    // The header carries the unpadded length, 26, although 32 cipher bytes follow. The receiver
    // needs it to drop the 6 padding bytes.
    EXPECT_EQ(ss_cmd_header_write(frame.data(), sizeof msg), 5);
    frame.insert(frame.end(), enc, enc + encLen);
    ssystem_free(enc);
    EXPECT_EQ(frame.size(), 5u + 32u);
    // One kind byte, then the length as four bytes with the lowest first: 26, 0, 0, 0.
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 5), (Bytes{1, 26, 0, 0, 0}));

    ss_frame_header h;
    uint8_t *p = nullptr;
    uint32_t len = 0;
    ASSERT_EQ(ss_frame_open(ctx_, frame.data(), uint32_t(frame.size()), &h, &p, &len), 0);
    EXPECT_EQ(h.kind, SS_FRAME_KIND_CMD);
    EXPECT_EQ(len, 26u);
    EXPECT_STREQ(reinterpret_cast<char *>(p), msg);
}

TEST_F(SsFrame, KeyFramePrefixIsEncrypted)
{
    // Each row gives the two buffer sizes, the payload size on the wire and the encrypted size. At
    // most 128 bytes of a key frame are encrypted: 100 are padded to 112, while 50 + 250 give 128
    // encrypted and 172 plain, together 300. Since 128 is a whole number of blocks, only frames
    // shorter than that can grow.
    struct {
        size_t a, b;
        size_t wirePayload;
        int encrypted;
    } cases[] = {
        {100, 0, 112, 112}, // whole short key frame, padded
        {50, 250, 300, 128}, // 128 bytes encrypted across both buffers, 172 plain
        {128, 0, 128, 128},
        {0, 130, 130, 128},
    };
    for (auto &c : cases) {
        Bytes a = pattern(c.a, 1), b = pattern(c.b, 99), onWire;
        int enc = 0;
        Bytes got = roundTrip(SS_MEDIA_FRAMETYPE_I, 0, a, b, &onWire, &enc);
        Bytes sent = a;
        sent.insert(sent.end(), b.begin(), b.end());
        EXPECT_EQ(got, sent) << c.a << "+" << c.b;
        EXPECT_EQ(enc, c.encrypted);
        // The media header takes 9 bytes, so the payload starts at offset 9.
        EXPECT_EQ(onWire.size() - 9, c.wirePayload);
        // The length field starts at offset 1, which is not aligned for a uint32_t, so it is
        // copied out. It holds the plain size: 100 in the first row, where 112 bytes are sent.
        uint32_t lenField;
        memcpy(&lenField, onWire.data() + 1, 4);
        EXPECT_EQ(lenField, uint32_t(c.a + c.b));
        // The plain tail is sent as it is; the prefix is CBC under the vector.
        Bytes prefix(sent.begin(), sent.begin() + std::min<size_t>(sent.size(), 128));
        // The expected prefix is padded with zeros in the same way before evp::run encrypts it.
        prefix.resize((prefix.size() + 15) / 16 * 16, 0);
        EXPECT_EQ(Bytes(onWire.begin() + 9, onWire.begin() + 9 + enc),
                  evp::run("cbc", true, kKey, kVi.data(), prefix));
        EXPECT_EQ(Bytes(onWire.begin() + 9 + enc, onWire.end()),
                  Bytes(sent.begin() + std::min<size_t>(sent.size(), 128), sent.end()));
    }
}

TEST_F(SsFrame, OtherFrameTypesTravelPlain)
{
    Bytes a = pattern(300, 5), onWire;
    int enc = -1;
    // These types stay plain even with the unenc flag at 0 and a context at hand.
    for (uint8_t t : {2, 3, 4, 5}) {
        EXPECT_EQ(roundTrip(t, 0, a, {}, &onWire, &enc), a);
        EXPECT_EQ(enc, 0);
        EXPECT_EQ(Bytes(onWire.begin() + 9, onWire.end()), a);
    }
    // A command frame type with the flag set goes plain; without it, whole.
    EXPECT_EQ(roundTrip(SS_MEDIA_FRAMETYPE_CMD, 1, a, {}, &onWire, &enc), a);
    EXPECT_EQ(enc, 0);
    // 300 + 64 = 364 bytes are padded to 368 and encrypted whole; the 128-byte limit of key frames
    // does not apply here. The receiver still gets 364 back.
    EXPECT_EQ(roundTrip(SS_MEDIA_FRAMETYPE_CMD, 0, a, pattern(64, 9), &onWire, &enc).size(), 364u);
    EXPECT_EQ(enc, 368);
    // Empty payloads are never encrypted.
    EXPECT_EQ(roundTrip(SS_MEDIA_FRAMETYPE_CMD, 0, {}, {}, &onWire, &enc).size(), 0u);
    EXPECT_EQ(enc, 0);
    EXPECT_EQ(ss_media_encrypt_len(SS_MEDIA_FRAMETYPE_I, 0, 0), 0u);
}

TEST_F(SsFrame, PlainFramesWithoutContext)
{
    Bytes a = pattern(40, 2);
    // An unused second buffer may be null when its length is 0.
    uint8_t *bufs[2] = {a.data(), nullptr};
    int lens[2] = {40, 0};
    ss_media_frame_out f;
    // A key frame would normally have its prefix encrypted; without a context it goes out plain,
    // and the receiver must then open it without a context too.
    ASSERT_EQ(ss_media_frame_prepare(nullptr, 0, 0, SS_MEDIA_FRAMETYPE_I, 0, bufs, lens, &f), 0);
    EXPECT_EQ(f.enc, nullptr);
    Bytes w = wire(f);
    ss_frame_header h;
    uint8_t *p = nullptr;
    uint32_t len = 0;
    ASSERT_EQ(ss_frame_open(nullptr, w.data(), uint32_t(w.size()), &h, &p, &len), 0);
    EXPECT_EQ(Bytes(p, p + len), a);
}

TEST_F(SsFrame, BadFramesAreRefused)
{
    ss_frame_header h;
    uint8_t *p = nullptr;
    uint32_t len = 0;
    // Encrypted command-type media payload that is not whole blocks.
    Bytes m(9 + 20, 0);
    // The header and the size both say 20 bytes, so only the block rule can fail: 20 is not a
    // multiple of 16.
    ss_media_header_write(m.data(), 20, 0, 0, SS_MEDIA_FRAMETYPE_CMD, 0);
    EXPECT_EQ(ss_frame_open(ctx_, m.data(), uint32_t(m.size()), &h, &p, &len), -2);
    // Key frame shorter than 128 bytes and not whole blocks.
    ss_media_header_write(m.data(), 20, 0, 0, SS_MEDIA_FRAMETYPE_I, 0);
    EXPECT_EQ(ss_frame_open(ctx_, m.data(), uint32_t(m.size()), &h, &p, &len), -2);
    // Command frame with a key but no whole block, or none at all.
    Bytes c(5 + 17, 0);
    ss_cmd_header_write(c.data(), 17);
    EXPECT_EQ(ss_frame_open(ctx_, c.data(), uint32_t(c.size()), &h, &p, &len), -2);
    // Passing a size of 5 leaves the header alone with no body, which is refused under a key with
    // the same code as a partial block.
    EXPECT_EQ(ss_frame_open(ctx_, c.data(), 5, &h, &p, &len), -2);
    // A length field beyond what arrived.
    Bytes big(9 + 32, 0);
    // Type 2 travels plain, so the block rule is out of play and the claim of 1000 bytes against
    // 32 received gives -3.
    ss_media_header_write(big.data(), 1000, 0, 0, 2, 0);
    EXPECT_EQ(ss_frame_open(ctx_, big.data(), uint32_t(big.size()), &h, &p, &len), -3);
    // The largest length value: adding the 5 header bytes in 32 bits would wrap around to 4 and
    // look small enough to fit.
    ss_cmd_header_write(c.data(), 0xffffffffu);
    EXPECT_EQ(ss_frame_open(nullptr, c.data(), uint32_t(c.size()), &h, &p, &len), -3);
    // Short headers and unknown kinds.
    EXPECT_EQ(ss_frame_open(ctx_, c.data(), 4, &h, &p, &len), -1);
    // m starts with the media kind, whose header needs 9 bytes, so 8 are one short; 4 are one
    // short for the command frame above.
    EXPECT_EQ(ss_frame_open(ctx_, m.data(), 8, &h, &p, &len), -1);
    EXPECT_EQ(ss_frame_open(ctx_, m.data(), 0, &h, &p, &len), -1);
    m[0] = 7;
    // Reading the header alone reports an unknown kind as -2, but ss_frame_open turns it into -1,
    // the same code as for a short header.
    EXPECT_EQ(ss_frame_header_read(m.data(), uint32_t(m.size()), &h), -2);
    EXPECT_EQ(ss_frame_open(ctx_, m.data(), uint32_t(m.size()), &h, &p, &len), -1);
}

} // namespace
