// The request engine: header bytes on the wire, one frame per request,
// replies matched by tag and session, truncation, time-outs and late replies.
#include <future>

#include "session_env.h"
#include "vukc_request_engine.h"

using namespace vukt;

namespace {

using Bytes = std::vector<uint8_t>;

// The terminating zero is not included.
Bytes text(const char *s)
{
    return Bytes(s, s + std::strlen(s));
}

class RequestTest : public SessionTest {
protected:
    void *h = nullptr;
    void SetUp() override
    {
        // The base fixture has to be ready before a session can be opened.
        SessionTest::SetUp();
        h = connect();
    }

    // Answers every request at once from inside the send, before the
    // caller starts to wait.
    void answerAtOnce(uint32_t result, const Bytes &payload)
    {
        // Result and payload are captured by value, since the hook outlives this call. It runs
        // with the transport's lock released, so respond() can take it.
        fake.onSend = [this, result, payload](const SentFrame &f) { fake.respond(f, result, payload); };
    }

    // A request on a thread of its own whose frame the camera holds back;
    // returns the frame once it was sent.
    SentFrame heldRequest(std::future<int> &result, uint8_t *buf, uint32_t *len, int timeoutMs)
    {
        // Shared because std::function needs a copyable hook and a promise is not. A promise can
        // be set only once, so a second frame sent under this hook would throw.
        auto sent = std::make_shared<std::promise<SentFrame>>();
        fake.onSend = [sent](const SentFrame &f) { sent->set_value(f); };
        // Only the pointers buf and len are copied, so the caller must keep both alive until the
        // result is ready.
        result = std::async(std::launch::async, [=] { return request(0x10101000, {}, timeoutMs, buf, len); });
        return sent->get_future().get();
    }

    int request(uint32_t cmd, const Bytes &req, int timeoutMs, uint8_t *rsp, uint32_t *rspLen, uint32_t param = 0,
                uint8_t channel = 0)
    {
        // An empty request goes down as a null pointer with length 0.
        return _vukc_send_req_recv_rsp(h, channel, cmd, 0, param, req.empty() ? nullptr : const_cast<uint8_t *>(req.data()),
                                       uint32_t(req.size()), timeoutMs, rsp, rspLen);
    }
};

uint64_t tagOf(const SentFrame &f)
{
    return f.header().userdata;
}

} // namespace

TEST_F(RequestTest, HeaderBytesAndOneFramePerRequest)
{
    answerAtOnce(VUK_OK, {});
    const Bytes req = text("abc");
    // Param 7 and channel 3. The channel goes to the transport beside the frame, while the param
    // is in the header bytes checked below.
    EXPECT_EQ(VUK_OK, request(0x10101000, req, 1000, nullptr, nullptr, 7, 3));
    auto frames = fake.frames();
    ASSERT_EQ(1u, frames.size());
    const SentFrame &f = frames[0];
    EXPECT_EQ(lastConn(), f.conn);
    EXPECT_EQ(3, f.channel);
    EXPECT_EQ(VUK_STREAM_CMD, f.stream);
    EXPECT_EQ(VUK_TRANSPORT_FRAME_CMD, f.frametype);
    ASSERT_EQ(64u + 3u, f.bytes.size());

    // The engine picks the tag, so it is read from the frame and put into the expected bytes; only
    // its being non-zero is checked on its own.
    const uint64_t tag = tagOf(f);
    EXPECT_NE(0u, tag);
    // Numbers are little-endian: the first four bytes read as 0x6e7f8a9b and the command as
    // 0x10101000.
    Bytes expect = {0x9b, 0x8a, 0x7f, 0x6e, 1, 0, 0, 0, // flag, version, reserve, stream, encrypt
                    0, 0, 0, 0, 0, 0, 0, 0,             // sid, seq
                    0x00, 0x10, 0x10, 0x10,             // cmd
                    0, 0, 0, 0,                         // result
                    7, 0, 0, 0,                         // param
                    0, 0, 0, 0};                        // param2
    // Lowest byte first. This brings the 32 bytes above to 40; zeros up to 60 and the four length
    // bytes complete the 64-byte header.
    for (int i = 0; i < 8; ++i)
        expect.push_back(uint8_t(tag >> (8 * i)));
    expect.resize(60, 0); // userdata2, reserve2
    expect.insert(expect.end(), {0, 0, 0, 0}); // data_len stays 0 in requests
    expect.insert(expect.end(), req.begin(), req.end());
    EXPECT_EQ(expect, f.bytes);
}

TEST_F(RequestTest, StreamByteAndTagsNeverRepeat)
{
    answerAtOnce(VUK_OK, {});
    // Here 5 is the stream byte inside the header, not the stream the frame is sent on.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(VUK_OK, _vukc_send_req_recv_rsp(h, 0, 0x11001000, 5, 0, nullptr, 0, 1000, nullptr, nullptr));
    auto frames = fake.frames();
    ASSERT_EQ(3u, frames.size());
    EXPECT_EQ(5, frames[0].header().stream);
    EXPECT_EQ(64u, frames[0].bytes.size()) << "no payload piece without data";
    // Increasing order rules out repeats and is stronger than the tags being merely different.
    EXPECT_LT(tagOf(frames[0]), tagOf(frames[1]));
    EXPECT_LT(tagOf(frames[1]), tagOf(frames[2]));
}

TEST_F(RequestTest, ResultOfTheReplyIsReturned)
{
    for (uint32_t result : {100u, 137u, 127u, 255u}) {
        answerAtOnce(result, {});
        EXPECT_EQ(int(result), request(0x10161000, {}, 1000, nullptr, nullptr));
    }
    cap.clear();
    answerAtOnce(137, {});
    request(0x10161000, {}, 1000, nullptr, nullptr);
    EXPECT_EQ(1, cap.count("req 10161000 recv response 137"));
}

TEST_F(RequestTest, ReplyCutToCapacity)
{
    Bytes reply(40);
    // Values run from 1 to 40, so no reply byte can pass for a zero fill or for the 0xee pattern.
    for (size_t i = 0; i < reply.size(); ++i)
        reply[i] = uint8_t(i + 1);
    answerAtOnce(VUK_OK, reply);
    uint8_t buf[32];
    std::memset(buf, 0xee, sizeof buf);
    // The capacity is half of buf, so a write beyond it lands in the 0xee bytes and is seen.
    uint32_t len = 16;
    ASSERT_EQ(VUK_OK, request(0x10101004, {}, 1000, buf, &len));
    EXPECT_EQ(16u, len);
    EXPECT_EQ(0, std::memcmp(buf, reply.data(), 16));
    EXPECT_EQ(0xee, buf[16]) << "nothing written past the capacity";

    // A short reply: the rest of the capacity is zero.
    answerAtOnce(VUK_OK, text("xy"));
    // Filled again, so the zeros found at 2 and 15 must have been written by this call.
    std::memset(buf, 0xee, sizeof buf);
    len = 16;
    ASSERT_EQ(VUK_OK, request(0x10101004, {}, 1000, buf, &len));
    EXPECT_EQ(2u, len);
    EXPECT_EQ('x', buf[0]);
    EXPECT_EQ(0, buf[2]);
    EXPECT_EQ(0, buf[15]);

    // An empty reply stores 0.
    answerAtOnce(VUK_OK, {});
    len = 16;
    ASSERT_EQ(VUK_OK, request(0x10101004, {}, 1000, buf, &len));
    EXPECT_EQ(0u, len);
}

TEST_F(RequestTest, NoReplyAwaitedWithoutTimeout)
{
    const uint32_t pending = vuk_msg_userdata_pending_count();
    EXPECT_EQ(VUK_OK, request(0x100A1002, text("pcm"), VUK_REQ_TIMEOUT_NONE, nullptr, nullptr));
    auto frames = fake.frames();
    ASSERT_EQ(1u, frames.size());
    // Tag 0 marks a request nobody waits for; no record is taken for it, so the pending count
    // stays the same.
    EXPECT_EQ(0u, tagOf(frames[0]));
    EXPECT_EQ(67u, frames[0].bytes.size());
    EXPECT_EQ(pending, vuk_msg_userdata_pending_count());
    // A reply that still comes is dropped without a word.
    cap.clear();
    // The reply copies the frame's tag and so carries 0 as well.
    fake.respond(frames[0], VUK_OK, {});
    EXPECT_EQ(0, cap.count("userdata"));
}

TEST_F(RequestTest, TimeoutAndLateReplyCompleteNothingElse)
{
    std::mutex m;
    std::vector<SentFrame> held;
    // Keeps the frames unanswered so that the replies can be sent later, in a chosen order. The
    // mutex is needed because B is sent from another thread.
    fake.onSend = [&](const SentFrame &f) {
        std::lock_guard<std::mutex> g(m);
        held.push_back(f);
    };
    const uint32_t idle = vuk_msg_userdata_idle_count();
    uint8_t bufA[8] = {};
    uint32_t lenA = sizeof bufA;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(VUK_ERR_TIMEOUT, request(0x10101000, text("A"), 100, bufA, &lenA));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
    EXPECT_EQ(1, cap.count("recv response 114"));

    uint8_t bufB[8] = {};
    uint32_t lenB = sizeof bufB;
    // Runs on its own thread so that A's late reply arrives while B is waiting for its own.
    auto b = std::async(std::launch::async, [&] { return request(0x10101000, text("B"), 10000, bufB, &lenB); });
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> g(m);
        return held.size() == 2;
    }));
    std::vector<SentFrame> frames;
    {
        std::lock_guard<std::mutex> g(m);
        frames = held;
    }
    EXPECT_NE(tagOf(frames[0]), tagOf(frames[1]));
    cap.clear();
    // Result and text differ from B's, so completing B with this reply would fail the checks on
    // its return value and buffer.
    fake.respond(frames[0], 131, text("reply-A"));
    EXPECT_EQ(1, cap.count("found no userdata"));
    fake.respond(frames[1], VUK_OK, text("reply-B"));
    EXPECT_EQ(VUK_OK, b.get());
    EXPECT_EQ(7u, lenB);
    EXPECT_EQ(0, std::memcmp(bufB, "reply-B", 7));
    EXPECT_EQ(8u, lenA) << "the timed-out caller's length is left alone";
    EXPECT_EQ(0, bufA[0]);
    // Still one: B's reply found its record and added no message.
    EXPECT_EQ(1, cap.count("found no userdata"));
    EXPECT_EQ(0u, vuk_msg_userdata_pending_count());
    // Both records are back in the pool, the timed-out one included.
    EXPECT_EQ(idle, vuk_msg_userdata_idle_count());
}

TEST_F(RequestTest, ReplyOnAnotherSessionIsRefused)
{
    // Opens a second session; h remains the first, and lastConn() now gives the second one's
    // connection.
    ASSERT_NE(nullptr, connect());
    void *otherConn = lastConn();
    uint8_t buf[8] = {};
    uint32_t len = sizeof buf;
    std::future<int> r;
    SentFrame f = heldRequest(r, buf, &len, 300);
    cap.clear();
    // The tag is right and the request is still waiting; only the connection is wrong. The caller
    // therefore runs into its 300 ms limit with its buffer untouched.
    fake.message(otherConn, 0, VUK_STREAM_CMD, FakeTransport::reply(f, VUK_OK, text("forged")));
    EXPECT_EQ(VUK_ERR_TIMEOUT, r.get());
    EXPECT_EQ(1, cap.count("dropped"));
    EXPECT_EQ(0, buf[0]);
}

TEST_F(RequestTest, RefusalsReturnTheRecord)
{
    const uint32_t idle = vuk_msg_userdata_idle_count();
    // The send fails after the request was set up, so its record has to be taken back without any
    // reply.
    fake.sendResult = -1;
    EXPECT_EQ(VUK_ERR_SEND_FAIL, request(0x10101000, {}, 1000, nullptr, nullptr));
    fake.sendResult = 0;
    EXPECT_EQ(VUK_ERR_INVALID_SESSION, _vukc_send_req_recv_rsp(nullptr, 0, 0x10101000, 0, 0, nullptr, 0, 1000,
                                                               nullptr, nullptr));
    EXPECT_EQ(0u, vuk_msg_userdata_pending_count());
    EXPECT_EQ(idle, vuk_msg_userdata_idle_count());
    // A tag that no record carries is refused as a bad parameter, not waited for.
    EXPECT_EQ(VUK_ERR_INVALID_PARAM, vuk_msg_userdata_wait_and_free(0xdeadbeef, 10));
}

TEST_F(RequestTest, MalformedRepliesAreDropped)
{
    uint8_t buf[8] = {};
    uint32_t len = sizeof buf;
    std::future<int> r;
    SentFrame f = heldRequest(r, buf, &len, 300);
    cap.clear();
    Bytes good = FakeTransport::reply(f, VUK_OK, text("0123456789"));
    Bytes longer = good;
    // The header still declares 10 payload bytes, so 74 are expected but 80 arrive.
    longer.resize(80);
    fake.message(f.conn, 0, VUK_STREAM_CMD, longer);
    EXPECT_EQ(1, cap.count("invalid msg length 64, 10, 80"));
    Bytes badFlag = good;
    // Flips the lowest bit of the flag: 0x9b becomes 0x9a, the last digits in the logged value.
    badFlag[0] ^= 1;
    fake.message(f.conn, 0, VUK_STREAM_CMD, badFlag);
    EXPECT_EQ(1, cap.count("invalid msg flag 6e7f8a9a"));
    // One byte short of a header, so there is no complete header to check.
    fake.message(f.conn, 0, VUK_STREAM_CMD, Bytes(good.begin(), good.begin() + 63));
    EXPECT_EQ(1, cap.count("-63"));
    // None of the three completed the request, although each carried its tag.
    EXPECT_EQ(VUK_ERR_TIMEOUT, r.get());
}

TEST(RequestTimeouts, Classes)
{
    // The whole command decides: 0x101E1000 and 0x101E1001 get 30 seconds, but 0x101E1002 only the
    // usual 5. A value of 0 means that no reply is awaited.
    struct Case {
        uint32_t cmd;
        int ms;
    } cases[] = {
        {0x101E1000, 30000}, {0x101E1001, 30000}, {0x10201003, 30000}, {0x1010101F, 30000},
        {0x100A1002, 0},     {0x10101000, 5000},  {0x101E1002, 5000},  {0x10201001, 5000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.ms, vuk_req_timeout_ms(c.cmd)) << std::hex << c.cmd;
}

TEST(MessageHeader, Checks)
{
    vuk_msg_header_s h;
    // The last argument is the payload length, so the one valid size is 64 + 4 = 68.
    vuk_msg_header_init(&h, 0x11011002, 9, 1, 0, 3, 0, 4);
    uint8_t msg[68] = {};
    std::memcpy(msg, &h, sizeof h);
    EXPECT_EQ(1, vuk_check_msg_valid(msg, 68));
    EXPECT_EQ(0, vuk_check_msg_valid(msg, 67));
    EXPECT_EQ(0, vuk_check_msg_valid(nullptr, 68));
    EXPECT_EQ(0, vuk_check_msg_valid(msg, 63));
    h.data_len = 0xffffffc0u; // 64 + data_len must not wrap
    std::memcpy(msg, &h, sizeof h);
    // 0xffffffc0 is 2^32 - 64, so a 32-bit sum with the header length would be 0 and match this
    // size.
    EXPECT_EQ(0, vuk_check_msg_valid(msg, 0));
    EXPECT_EQ(0, vuk_check_msg_valid(msg, 68));
}
