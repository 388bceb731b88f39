// Request functions and the receive dispatcher on top of the real session
// layer and request engine, with a scripted transport below: the bytes that
// reach the wire and the callbacks that the camera's messages reach.
#include <mutex>

#include "session_env.h"
#include "vukc_dispatch.h"

using namespace vukt;

namespace {

using Bytes = std::vector<uint8_t>;

// One live callback, with the frame's bytes copied so that the test can read them after the
// callback has returned.
struct LiveCall {
    void *session;
    uint8_t channel;
    uint8_t stream;
    uint32_t type;
    Bytes data;
    void *userdata;
};

// Guards both vectors below: the callbacks append under it and the tests read under it. They are
// globals because the callbacks capture nothing.
std::mutex g_lock;
std::vector<LiveCall> g_live;
std::vector<Bytes> g_queries;

class EndToEnd : public SessionTest {
protected:
    void *h = nullptr;
    int user_mark = 0;

    void SetUp() override
    {
        fake.reset();
        fake.install();
        cap.clear();
        {
            // The inner scope releases the lock before the library starts, so a callback can take
            // it.
            std::lock_guard<std::mutex> g(g_lock);
            g_live.clear();
            g_queries.clear();
        }
        vukc_param_s p = initRecord();
        p.live_data_cb = [](void *s, uint8_t ch, uint8_t st, vuk_frame_s *f, void *u) {
            std::lock_guard<std::mutex> g(g_lock);
            g_live.push_back({s, ch, st, f->type, Bytes(f->data, f->data + f->length), u});
        };
        p.vod_query_cb = [](void *, uint8_t, uint32_t, uint8_t *d, uint32_t n, void *) {
            std::lock_guard<std::mutex> g(g_lock);
            g_queries.emplace_back(d, d + n);
        };
        // Binding nothing keeps the library's own routes; the call also
        // links the dispatcher into this static test binary.
        vukc_dispatch_bind(nullptr, nullptr);
        ASSERT_EQ(VUK_OK, vukc_init(&p));
        // The address of user_mark is the userdata that the live callback must later hand back.
        h = connect(&user_mark);
    }

    void answerAll(uint32_t result, const Bytes &payload)
    {
        // Captured by value, because the handler runs at later sends, when the caller's payload
        // may be gone. A further call replaces the handler.
        fake.onSend = [this, result, payload](const SentFrame &f) { fake.respond(f, result, payload); };
    }
};

} // namespace

TEST_F(EndToEnd, GetCutsTheReplyToTheCallersBuffer)
{
    Bytes reply(40);
    // Bytes 1 to 40, all different, so the comparison shows that the first 16 were kept and not
    // some other part.
    for (size_t i = 0; i < reply.size(); ++i)
        reply[i] = uint8_t(i + 1);
    answerAll(VUK_OK, reply);
    uint8_t buf[16];
    uint32_t len = sizeof buf;
    ASSERT_EQ(VUK_OK, vukc_get_datetime(h, 2, buf, &len));
    EXPECT_EQ(len, 16u);
    EXPECT_EQ(Bytes(buf, buf + 16), Bytes(reply.begin(), reply.begin() + 16));
    auto frames = fake.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].channel, 2);
    EXPECT_EQ(frames[0].stream, VUK_STREAM_CMD);
    EXPECT_EQ(frames[0].header().cmd, 0x10101004u);
    EXPECT_EQ(frames[0].header().data_len, 0u);
    // A request that waits for its reply carries a non-zero userdata, in contrast to talk data
    // below, which sends 0.
    EXPECT_NE(frames[0].header().userdata, 0u);
}

TEST_F(EndToEnd, SetSendsThePayloadBehindTheHeader)
{
    answerAll(VUK_OK, {});
    uint8_t body[] = "{\"Hour\":12}";
    // The -1 leaves out the string's terminating zero: 11 payload bytes behind a 64-byte header,
    // 75 in all.
    ASSERT_EQ(VUK_OK, vukc_set_datetime(h, 0, body, sizeof body - 1));
    auto frames = fake.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes.size(), 64 + sizeof body - 1);
    EXPECT_EQ(frames[0].payload(), Bytes(body, body + sizeof body - 1));
    EXPECT_EQ(frames[0].header().cmd, 0x10121004u);
}

TEST_F(EndToEnd, LiveStartOnVersionOneSessionSendsAudioThenVideo)
{
    answerAll(VUK_OK, {});
    ASSERT_EQ(VUK_OK, vukc_live_start(h, 0, 1)); // connected with version word 0x00020001
    auto frames = fake.frames();
    // The low half of the version word is 1, so there is no combined command and the call needs
    // two requests, both with stream 1 in the header.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].header().cmd, 0x10081000u);
    EXPECT_EQ(frames[1].header().cmd, 0x10061000u);
    EXPECT_EQ(frames[0].header().stream, 1);
    EXPECT_EQ(frames[1].header().stream, 1);
}

TEST_F(EndToEnd, RecordQueryResultWakesTheQueryAndReachesTheCallback)
{
    const Bytes none = {'{', '}'};
    const Bytes found = {'[', '1', ']'};
    answerAll(VUK_ERR_QUERY_RESULT_NONE, none); // the camera's own error comes back unchanged
    EXPECT_EQ(VUK_ERR_QUERY_RESULT_NONE, vukc_vod_query(h, 0, 3, nullptr, 0));
    answerAll(VUK_OK, found);
    EXPECT_EQ(VUK_OK, vukc_vod_query(h, 0, 4, nullptr, 0));
    auto frames = fake.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].header().cmd, 0x11021000u);
    EXPECT_EQ(frames[1].header().param, 4u);
    std::lock_guard<std::mutex> g(g_lock);
    // Each answer goes two ways: its result ends the waiting call and its payload reaches the
    // callback, even when the result is an error.
    EXPECT_EQ(g_queries, std::vector<Bytes>({none, found}));
}

TEST_F(EndToEnd, TalkDataAwaitsNothing)
{
    uint8_t pcm[160] = {};
    // No reply is scripted in this test, so the call has to succeed without one.
    EXPECT_EQ(VUK_OK, vukc_talk_send_data(h, 0, pcm, sizeof pcm));
    auto frames = fake.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].header().userdata, 0u);
    EXPECT_EQ(frames[0].header().cmd, 0x100A1002u);
}

TEST_F(EndToEnd, LiveFrameReachesTheCallbackWithTheConnectUserdata)
{
    // 40 leading bytes, then the three that the callback must receive. Byte 4 matches their
    // number, and the message's data length covers all 43.
    Bytes media(40, 0);
    media[1] = VUK_FRAME_VIDEO_IDR;
    media[4] = 3;
    media.insert(media.end(), {7, 8, 9});
    vuk_msg_header_s hd;
    vuk_msg_header_init(&hd, 0x11011002, 0, 2, 0, 0, 0, uint32_t(media.size()));
    Bytes msg(reinterpret_cast<uint8_t *>(&hd), reinterpret_cast<uint8_t *>(&hd) + sizeof hd);
    msg.insert(msg.end(), media.begin(), media.end());
    // Channel 1 is given only here and not in the header, so the channel seen by the callback
    // comes from the transport. The test does not wait, so the callback must have run when this
    // returns.
    fake.message(lastConn(), 1, 2, msg);
    std::lock_guard<std::mutex> g(g_lock);
    ASSERT_EQ(g_live.size(), 1u);
    EXPECT_EQ(g_live[0].session, h);
    EXPECT_EQ(g_live[0].channel, 1);
    EXPECT_EQ(g_live[0].stream, 2);
    EXPECT_EQ(g_live[0].data, Bytes({7, 8, 9}));
    EXPECT_EQ(g_live[0].userdata, &user_mark);
}

TEST_F(EndToEnd, CommonChecksComeFromTheEngine)
{
    uint8_t buf[4];
    uint32_t len = sizeof buf;
    // Buffer and length are valid, so the session is the one thing to refuse.
    EXPECT_EQ(VUK_ERR_INVALID_SESSION, vukc_get_system_info(nullptr, 0, buf, &len));
    vukc_release();
    // The handle dates from before the release, so the missing initialisation has to be noticed
    // before the session is used.
    EXPECT_EQ(VUK_ERR_SDK_NOT_INITED, vukc_reboot(h, 0));
    EXPECT_TRUE(fake.frames().empty());
}
