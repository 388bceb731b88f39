/*
 * Drives the DORC_ calls the way a client would, and uses dorc_control to script results, inject
 * callbacks and read back what was recorded. The callbacks append what they receive to the
 * fixture's Seen, reached through the global seen pointer, because they run on the library's
 * thread. A test therefore makes its calls, lets dorc_control::waitIdle() drain the queued
 * callbacks, and only then locks Seen to check it. Each test starts from a reset library, and
 * TearDown releases it if the test left it initialised.
 */
#include "dorc.h"
#include "dorc_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// What the callbacks saw, with the thread they ran on.
struct Seen
{
    // Guards every vector below. Don't hold it across waitIdle(): a callback would block on it and
    // the queue would never drain.
    std::mutex m;
    // Grows together with userData, one entry per noted callback of any kind, so an index here
    // matches states or frames only when a test triggers a single kind.
    std::vector<std::thread::id> threads;
    std::vector<int> states;
    std::vector<void *> userData;
    std::vector<std::string> lan;
    std::vector<std::string> frames;
    std::vector<uint64_t> pts;
    std::vector<int> progress;
    std::vector<std::string> encodes;
    // Takes no lock itself; the caller must already hold m.
    void note(void *ud) { threads.push_back(std::this_thread::get_id()); userData.push_back(ud); }
};
// Valid only between SetUp and TearDown. The callbacks dereference it unchecked, so none may run
// outside that span.
Seen *seen = nullptr;
// The answer inited() gives. SetUp doesn't restore it, so a test that changes it has to put 1
// back.
std::atomic<int> initedFlag{1};

void onConnect(void *, int st, void *ud)
{
    std::lock_guard<std::mutex> lk(seen->m);
    seen->note(ud);
    seen->states.push_back(st);
}
void onVideo(void *, dor_video_frame_s *f, void *ud)
{
    std::lock_guard<std::mutex> lk(seen->m);
    seen->note(ud);
    // Copies exactly length bytes, so the test can compare the payload after the callback has
    // returned and a wrong length shows up as a different string.
    seen->frames.emplace_back(reinterpret_cast<const char *>(f->data), f->length);
    seen->pts.push_back(f->pts);
}
void onAudio(void *, dor_audio_frame_s *f, void *ud)
{
    std::lock_guard<std::mutex> lk(seen->m);
    seen->note(ud);
    seen->frames.emplace_back(reinterpret_cast<const char *>(f->data), f->length);
    seen->pts.push_back(f->pts);
}
void onEncode(void *, const char *json, int len, void *ud)
{
    std::lock_guard<std::mutex> lk(seen->m);
    seen->note(ud);
    // Trusts len rather than a terminator: if the count included the closing zero byte, the
    // comparison with the plain literal would fail.
    seen->encodes.emplace_back(json, static_cast<size_t>(len));
}
int inited() { return initedFlag.load(); }
void onFormat(void *, int progress, void *ud)
{
    std::lock_guard<std::mutex> lk(seen->m);
    seen->note(ud);
    seen->progress.push_back(progress);
}
void onLan(dor_lan_srv_e kind, char *json, int len, void *, int ctxLen)
{
    std::lock_guard<std::mutex> lk(seen->m);
    // This callback receives no user data, so null is noted to keep threads and userData the same
    // length.
    seen->note(nullptr);
    // Packs an answer into one comparable string, kind:json:context length, for example
    // 1:{"a":1}:16.
    seen->lan.push_back(std::to_string(kind) + ":" + std::string(json, static_cast<size_t>(len)) + ":" +
                        std::to_string(ctxLen));
}

class Dorc : public ::testing::Test
{
protected:
    Seen s;
    void SetUp() override
    {
        seen = &s;
        dorc_control::reset();
    }
    // The order matters: release first, while seen still points at s, because a callback may be
    // running until DORC_Release returns.
    void TearDown() override
    {
        if (dorc_control::isInited()) {
            EXPECT_EQ(DORC_Release(), DORC_OK);
        }
        dorc_control::reset();
        seen = nullptr;
    }
    // Returns the code instead of asserting, so tests can also check refusals. The same inited
    // function fills both query slots; injectInitedQuery's flag picks which one is asked.
    static int init(int maxConnections = 4)
    {
        return DORC_Init(nullptr, maxConnections, 1, 5, onConnect, onVideo, onAudio, onEncode, inited, onFormat,
                         inited);
    }
    // Uses EXPECT because gtest's ASSERT macros need a function returning void. After a failure
    // the caller gets whatever is in h, null unless the call wrote to it.
    static void *connect(void *ud, int kind = DORC_CONNECT_COMMAND)
    {
        void *h = nullptr;
        EXPECT_EQ(DORC_Connect(0, 0, "127.0.0.1", 34567, kind, "admin", "pw", 0, 0, ud, 3000, &h), DORC_OK);
        return h;
    }
};

TEST_F(Dorc, CallsBeforeInitAreRefused)
{
    void *h = nullptr;
    EXPECT_EQ(DORC_Connect(0, 0, "127.0.0.1", 1, 2, "u", "p", 0, 0, nullptr, 1000, &h), DORC_ERR_NOT_INITED);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(DORC_LanSearchOnce(), DORC_ERR_NOT_INITED);
    EXPECT_EQ(DORC_Release(), DORC_ERR_NOT_INITED);
    EXPECT_FALSE(dorc_control::injectConnectState(nullptr, 1, nullptr));
    // -1 means nobody was asked, which keeps it apart from the 0 or 1 the callback itself can
    // answer.
    EXPECT_EQ(dorc_control::injectInitedQuery(false), -1);
}

TEST_F(Dorc, InitTwiceAndBadLimitAreRefused)
{
    // The refused limit must leave the library uninitialised, otherwise the next line would get
    // DORC_ERR_ALREADY_INITED.
    EXPECT_EQ(init(0), DORC_ERR_INVALID_ARG);
    ASSERT_EQ(init(), DORC_OK);
    EXPECT_EQ(init(), DORC_ERR_ALREADY_INITED);
}

TEST_F(Dorc, ConnectOutcomeArrivesOnLibraryThreadWithUserData)
{
    ASSERT_EQ(init(), DORC_OK);
    int tag = 0;
    void *h = connect(&tag);
    ASSERT_NE(h, nullptr);
    // The outcome is queued for another thread, so the size check below would race with it without
    // this wait.
    dorc_control::waitIdle();
    std::lock_guard<std::mutex> lk(s.m);
    ASSERT_EQ(s.states.size(), 1u);
    EXPECT_EQ(s.states[0], DOR_CONN_TIMEOUT); // no camera answers by default
    EXPECT_EQ(s.userData[0], &tag);
    EXPECT_NE(s.threads[0], std::this_thread::get_id());
    EXPECT_EQ(s.threads[0], dorc_control::callbackThread());
}

TEST_F(Dorc, ConnectRecordsArgumentsAndHonoursLimit)
{
    ASSERT_EQ(init(2), DORC_OK);
    dorc_control::setConnectOutcome(DOR_CONN_CONNECTED);
    void *a = connect(nullptr);
    void *b = connect(nullptr, DORC_CONNECT_STREAM(3));
    EXPECT_NE(a, b);
    // Both allowed connections are open by now, so DORC_ERR_INVALID_ARG in the loop also shows
    // that the kind is checked before the limit.
    void *c = nullptr;
    // Kinds that are neither the command connection nor a stream slot's.
    for (int kind : {0, 3, DORC_CONNECT_STREAM_BASE - 1, DORC_CONNECT_STREAM(DORC_CONNECT_STREAM_SLOTS), -1})
        EXPECT_EQ(DORC_Connect(0, 0, "127.0.0.1", 1, kind, "u", "p", 0, 0, nullptr, 1, &c), DORC_ERR_INVALID_ARG);
    EXPECT_EQ(DORC_Connect(0, 0, "127.0.0.1", 1, 2, "u", "p", 0, 0, nullptr, 1, &c), DORC_ERR_CONN_LIMIT);
    auto calls = dorc_control::calls("DORC_Connect");
    // Refused calls are recorded too: 2 successful connects, 5 bad kinds and 1 over the limit make
    // 8.
    ASSERT_EQ(calls.size(), 8u);
    EXPECT_EQ(calls[1].handle, b);
    EXPECT_EQ(calls[1].texts, (std::vector<std::string>{"127.0.0.1", "admin"})) << "the password is not kept";
    EXPECT_EQ(calls[1].ints, (std::vector<long long>{0, 0, 34567, DORC_CONNECT_STREAM(3), 0, 0, 3000}));
    EXPECT_EQ(DORC_Disconnect(a), DORC_OK);
    EXPECT_EQ(DORC_Disconnect(a), DORC_ERR_INVALID_HANDLE);
    // The second disconnect of a was refused and must not lower the count again: 2 - 1 = 1.
    EXPECT_EQ(dorc_control::openConnections(), 1);
}

TEST_F(Dorc, SearchFindsNoCamerasUnlessScripted)
{
    ASSERT_EQ(init(), DORC_OK);
    EXPECT_EQ(DORC_LanSearchOnce(), DORC_ERR_NOT_STARTED);
    ASSERT_EQ(DORC_StartLanService(3, onLan), DORC_OK);
    EXPECT_EQ(DORC_LanSearchOnce(), DORC_OK);
    // Without the wait, an empty list could just mean that the callback hadn't run yet.
    dorc_control::waitIdle();
    {
        // The block gives the lock back before the next search; onLan needs it, and the later
        // waitIdle() would hang.
        std::lock_guard<std::mutex> lk(s.m);
        EXPECT_TRUE(s.lan.empty());
    }
    dorc_control::addLanAnswer(DOR_LAN_SRV_BROADCAST, "{\"a\":1}", std::string(16, 'c'));
    dorc_control::addLanAnswer(DOR_LAN_SRV_SNIFFER, "{\"b\":2}", "x"); // not asked for with flags 3
    dorc_control::addLanAnswer(DOR_LAN_SRV_MULTICAST, "{}", std::string(300, 'c')); // handed over clamped
    EXPECT_EQ(DORC_LanSearchOnce(), DORC_OK);
    dorc_control::waitIdle();
    std::lock_guard<std::mutex> lk(s.m);
    // Flags 3 let kinds 1 and 2 through in the order they were added, and the 300-byte context
    // arrives as 128.
    EXPECT_EQ(s.lan, (std::vector<std::string>{"1:{\"a\":1}:16", "2:{}:128"}));
    EXPECT_EQ(s.threads.at(0), dorc_control::callbackThread());
}

TEST_F(Dorc, ScriptedResultsOnceThenStanding)
{
    ASSERT_EQ(init(), DORC_OK);
    void *h = connect(nullptr);
    // A pushed result is used up first and only once, then the standing one applies: 101, then
    // 120, then DORC_OK once cleared.
    dorc_control::setResult("DORC_RebootDevice", 120);
    dorc_control::pushResult("DORC_RebootDevice", 101);
    EXPECT_EQ(DORC_RebootDevice(h), 101);
    EXPECT_EQ(DORC_RebootDevice(h), 120);
    dorc_control::clearResult("DORC_RebootDevice");
    EXPECT_EQ(DORC_RebootDevice(h), DORC_OK);
    EXPECT_EQ(DORC_RebootDevice(reinterpret_cast<void *>(0x7770)), DORC_ERR_INVALID_HANDLE);
    // The call with the unknown handle counts as well, hence 4.
    EXPECT_EQ(dorc_control::calls("DORC_RebootDevice").size(), 4u);
}

TEST_F(Dorc, BodiesQueriesUploadsAndProgress)
{
    ASSERT_EQ(init(), DORC_OK);
    void *h = connect(nullptr);
    const char body[] = "{\"Enable\":true}";
    // sizeof counts the terminating zero, so 16 bytes are sent for 15 characters and the record
    // must hold all 16.
    EXPECT_EQ(DORC_SetQWT(h, body, sizeof body), DORC_OK);
    EXPECT_EQ(DORC_SetQWT(h, nullptr, 0), DORC_ERR_INVALID_ARG);
    auto qwt = dorc_control::calls("DORC_SetQWT");
    ASSERT_EQ(qwt.size(), 2u);
    EXPECT_EQ(qwt[0].data, std::string(body, sizeof body));
    EXPECT_EQ(qwt[0].ints, (std::vector<long long>{static_cast<long long>(sizeof body)}));

    dorc_control::setReply("DORC_FactoryTestWifiSignal", "{\"Quality\":80}");
    char reply[4096] = {};
    // Goes in as the buffer's capacity and comes back as the reply's length without terminator, 14
    // here. It has to be set again before every call.
    int len = sizeof reply;
    EXPECT_EQ(DORC_FactoryTestWifiSignal(h, reply, &len), DORC_OK);
    EXPECT_STREQ(reply, "{\"Quality\":80}");
    EXPECT_EQ(len, 14);
    char tiny[8] = {};
    len = sizeof tiny;
    EXPECT_EQ(DORC_FactoryTestWifiSignal(h, tiny, &len), DORC_ERR_BUFFER_SMALL);
    len = sizeof reply;
    EXPECT_EQ(DORC_GetStorageDiskInfo(h, reply, &len), DORC_OK);
    // A query with no scripted reply answers with an empty JSON object.
    EXPECT_STREQ(reply, "{}");

    EXPECT_EQ(DORC_UploadUpgradeData(h, "abc", 3), DORC_OK);
    EXPECT_EQ(DORC_UploadUpgradeData(h, "de", 2), DORC_OK);
    // Chunks are joined in call order for each handle.
    EXPECT_EQ(dorc_control::uploaded(h), "abcde");

    dorc_control::pushUpgradeProgress(40);
    int pct = -1;
    EXPECT_EQ(DORC_GetUpgradeProgramProgress(h, &pct), DORC_OK);
    EXPECT_EQ(pct, 40);
    EXPECT_EQ(DORC_GetUpgradeProgramProgress(h, &pct), DORC_OK);
    // The single pushed value is spent, and with nothing left in the queue progress reads as 100.
    EXPECT_EQ(pct, 100);

    unsigned char ctx[DORC_LAN_CONTEXT_SIZE];
    std::memset(ctx, 0x5a, sizeof ctx);
    EXPECT_EQ(DORC_LanSetFactoryTestMode(1, ctx), DORC_ERR_NOT_STARTED);
    ASSERT_EQ(DORC_StartLanService(7, onLan), DORC_OK);
    EXPECT_EQ(DORC_LanSetNet(body, sizeof body, ctx), DORC_OK);
    auto net = dorc_control::calls("DORC_LanSetNet");
    ASSERT_EQ(net.size(), 1u);
    // The recorded data is the context, not the JSON body; the fill byte makes a short or
    // misplaced copy visible.
    EXPECT_EQ(net[0].data, std::string(DORC_LAN_CONTEXT_SIZE, 0x5a));
}

TEST_F(Dorc, InjectedCallbacksCarryTheirData)
{
    ASSERT_EQ(init(), DORC_OK);
    int tag = 0;
    dor_video_frame_s v{};
    v.length = 4;
    // Every byte differs, so a timestamp cut to 32 bits or with swapped halves can't pass.
    v.pts = 0x1122334455667788ULL;
    dor_audio_frame_s a{};
    a.length = 2;
    a.pts = 7;
    ASSERT_TRUE(dorc_control::injectVideoFrame(nullptr, v, "vvvv", &tag));
    ASSERT_TRUE(dorc_control::injectAudioFrame(nullptr, a, "aa", &tag));
    ASSERT_TRUE(dorc_control::injectEncode(nullptr, "{\"Stream\":\"10\"}", &tag));
    ASSERT_TRUE(dorc_control::injectDiskFormat(nullptr, 55, &tag));
    initedFlag = 0;
    // The query hands back the callback's answer directly, so no waitIdle() is needed before
    // changing the flag again.
    EXPECT_EQ(dorc_control::injectInitedQuery(true), 0);
    initedFlag = 1;
    EXPECT_EQ(dorc_control::injectInitedQuery(false), 1);
    dorc_control::waitIdle();
    std::lock_guard<std::mutex> lk(s.m);
    EXPECT_EQ(s.frames, (std::vector<std::string>{"vvvv", "aa"}));
    EXPECT_EQ(s.pts, (std::vector<uint64_t>{0x1122334455667788ULL, 7}));
    EXPECT_EQ(s.encodes, (std::vector<std::string>{"{\"Stream\":\"10\"}"}));
    EXPECT_EQ(s.progress, (std::vector<int>{55}));
    for (auto id : s.threads)
        EXPECT_EQ(id, dorc_control::callbackThread());
}

// Release must not return while a callback runs, and none may run after it.
TEST_F(Dorc, ReleaseWaitsForRunningCallback)
{
    // Static because a local class's member function can't use the enclosing function's automatic
    // variables. They outlive the test, so they are reset below in case it is repeated in one
    // process.
    static std::mutex gate;
    static std::condition_variable cv;
    static bool entered = false, open = false, finished = false;
    entered = open = finished = false;
    struct Blocking
    {
        static void video(void *, dor_video_frame_s *, void *)
        {
            std::unique_lock<std::mutex> lk(gate);
            entered = true;
            cv.notify_all();
            // Waiting gives up gate, which lets the test thread see entered and later set open
            // while this callback is still running.
            cv.wait(lk, [] { return open; });
            finished = true;
        }
    };
    ASSERT_EQ(DORC_Init(nullptr, 4, 1, 5, onConnect, Blocking::video, onAudio, onEncode, inited, onFormat, inited),
              DORC_OK);
    dor_video_frame_s v{};
    ASSERT_TRUE(dorc_control::injectVideoFrame(nullptr, v, "", nullptr));
    ASSERT_TRUE(dorc_control::injectConnectState(nullptr, 1, nullptr)); // queued behind, dropped by release
    {
        // Release may start only once the callback is running; a frame still in the queue could be
        // dropped instead of waited for.
        std::unique_lock<std::mutex> lk(gate);
        cv.wait(lk, [] { return entered; });
    }
    std::atomic<bool> released{false};
    std::thread t([&] {
        EXPECT_EQ(DORC_Release(), DORC_OK);
        released = true;
    });
    // Gives a release that fails to wait time to return and set released, which the next check
    // would catch.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(released.load());
    {
        std::lock_guard<std::mutex> lk(gate);
        open = true;
    }
    cv.notify_all();
    t.join();
    EXPECT_TRUE(released.load());
    {
        std::lock_guard<std::mutex> lk(gate);
        EXPECT_TRUE(finished);
    }
    std::lock_guard<std::mutex> lk(s.m);
    // The connect state queued behind the blocked frame must never have been delivered.
    EXPECT_TRUE(s.states.empty());
    EXPECT_EQ(dorc_control::callbackThread(), std::thread::id());
}

// Release waits for the running callback, so calling it from inside one would mean waiting for
// itself. It has to fail and leave the library initialised; TearDown then releases it from the
// test's thread.
TEST_F(Dorc, ReleaseFromOwnCallbackIsRefused)
{
    static std::atomic<int> answer{0};
    struct FromCallback
    {
        static void format(void *, int, void *) { answer = DORC_Release(); }
    };
    ASSERT_EQ(DORC_Init(nullptr, 4, 1, 5, onConnect, onVideo, onAudio, onEncode, inited, FromCallback::format,
                        inited),
              DORC_OK);
    ASSERT_TRUE(dorc_control::injectDiskFormat(nullptr, 1, nullptr));
    dorc_control::waitIdle();
    EXPECT_EQ(answer.load(), DORC_ERR_FAILED);
    EXPECT_TRUE(dorc_control::isInited());
}

} // namespace

namespace {

// Looks through a call's data and texts, the fields where a leaked string would end up; ints and
// the name are not searched.
bool contains(const dorc_control::Call &c, const std::string &text)
{
    if (c.data.find(text) != std::string::npos)
        return true;
    for (const std::string &t : c.texts)
        if (t.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST_F(Dorc, PasswordsAreNeverRecorded)
{
    ASSERT_EQ(init(), DORC_OK);
    void *h = nullptr;
    ASSERT_EQ(DORC_Connect(0, 0, "127.0.0.1", 1, 2, "admin", "Secret-9x", 0, 0, nullptr, 1, &h), DORC_OK);
    EXPECT_EQ(DORC_ResetConnectParam(h, "admin", "Secret-9x"), DORC_OK);
    const char user[] = R"({"Name":"admin","Password":"Secret-9x","LockDefault":true})";
    EXPECT_EQ(DORC_SetDefaultUser(h, user, sizeof user), DORC_OK);
    // The password contains an escaped quote, so finding its end means stepping over \" to reach
    // the real closing quote. The Name after it must survive, as checked last.
    const char escaped[] = R"({"Password":"Secret\"-9x","Name":"b"})";
    EXPECT_EQ(DORC_SetDefaultUser(h, escaped, sizeof escaped), DORC_OK);
    for (const dorc_control::Call &c : dorc_control::calls())
        EXPECT_FALSE(contains(c, "Secret")) << c.name << " " << c.data;
    const auto users = dorc_control::calls("DORC_SetDefaultUser");
    ASSERT_EQ(users.size(), 2u);
    EXPECT_NE(users[0].data.find(R"("Name":"admin")"), std::string::npos) << "the rest of the body stays";
    EXPECT_NE(users[1].data.find(R"("Name":"b")"), std::string::npos) << users[1].data;
}

TEST_F(Dorc, WhatTheRecordKeepsIsBounded)
{
    ASSERT_EQ(init(), DORC_OK);
    void *h = connect(nullptr);
    const std::string chunk(1 << 20, 'u');
    const int chunks = 80;
    for (int i = 0; i < chunks; ++i)
        ASSERT_EQ(DORC_UploadFileData(h, chunk.data(), static_cast<int>(chunk.size())), DORC_OK);
    // The byte counter covers everything sent, 80 x 1,048,576 = 83,886,080, although only a capped
    // part of the content is kept.
    EXPECT_EQ(dorc_control::uploadedBytes(h), static_cast<long long>(chunks) * chunk.size());
    EXPECT_LE(dorc_control::uploaded(h).size(), dorc_control::kUploadKept);
    EXPECT_EQ(dorc_control::uploaded(h).substr(0, 4), "uuuu");
    for (const dorc_control::Call &c : dorc_control::calls("DORC_UploadFileData"))
        EXPECT_LE(c.data.size(), dorc_control::kCallDataKept);

    // Goes 100 past the cap, so the record must drop older entries and settle at exactly
    // kCallsKept.
    for (size_t i = 0; i < dorc_control::kCallsKept + 100; ++i)
        DORC_RebootDevice(h);
    const auto calls = dorc_control::calls();
    EXPECT_EQ(calls.size(), dorc_control::kCallsKept);
    EXPECT_EQ(calls.back().name, "DORC_RebootDevice") << "the newest calls are the ones kept";
}

// DORC_Init racing DORC_Release: whichever wins, an initialised library has
// its callbacks.
TEST_F(Dorc, InitRacingReleaseNeverLeavesAnInitialisedLibraryWithoutCallbacks)
{
    // Stops after 300 rounds or 3 seconds, whichever comes first, so a slow machine doesn't
    // stretch the run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (int round = 0; round < 300 && std::chrono::steady_clock::now() < deadline; ++round) {
        ASSERT_EQ(init(), DORC_OK);
        std::atomic<bool> releaseDone{false};
        std::thread releaser([&] {
            EXPECT_EQ(DORC_Release(), DORC_OK);
            releaseDone = true;
        });
        std::thread initialiser([&] {
            // Keep trying while the release runs, and once more after it.
            for (;;) {
                // Read before trying init(). If it were read after a failed attempt, the release
                // could finish in between and the loop would end without a try on the released
                // library.
                const bool last = releaseDone.load();
                if (init() == DORC_OK || last)
                    return;
            }
        });
        releaser.join();
        initialiser.join();
        if (!dorc_control::isInited()) {
            ASSERT_EQ(init(), DORC_OK) << round;
        }
        // Injection is refused on an uninitialised library, so success here, with the callback
        // then run by waitIdle(), shows this round's callbacks are in place.
        ASSERT_TRUE(dorc_control::injectConnectState(nullptr, 1, nullptr)) << "round " << round;
        dorc_control::waitIdle();
        ASSERT_EQ(DORC_Release(), DORC_OK);
    }
}
