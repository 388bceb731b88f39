// Requests against the test camera: its state between commands, transfers
// it keeps, pushed notifications, faults and time-outs, and many callers on
// several sessions, each getting its own reply.
#include <chrono>
#include <functional>
#include <thread>

#include "cam_fixture.h"

namespace {

using camtest::Cam;
using camtest::KnobsFile;
using camtest::seen;
using Clock = std::chrono::steady_clock;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new camtest::KeysEnv);

class CamClientRequests : public camtest::ClientTest {};

using GetFn = int (*)(void *, uint8_t, uint8_t *, uint32_t *);

std::string getText(GetFn fn, void *h, uint32_t cap, int *rc = nullptr)
{
    std::vector<uint8_t> buf(cap + 1, 0);
    uint32_t n = cap;
    const int r = fn(h, 0, buf.data(), &n);
    if (rc)
        *rc = r;
    return std::string(reinterpret_cast<char *>(buf.data()), n);
}

int sendData(int (*fn)(void *, uint8_t, uint8_t *, uint32_t), void *h, const std::string &d)
{
    return fn(h, 0, reinterpret_cast<uint8_t *>(const_cast<char *>(d.data())), (uint32_t)d.size());
}

// Package headers as the station sends them: magic and payload length.
std::string firmwareHeader(uint32_t payloadLen)
{
    std::string h(544, '\0');
    h.replace(0, 4, "KUFH");
    for (int i = 0; i < 4; ++i)
        h[size_t(60 + i)] = char(payloadLen >> (8 * i));
    return h;
}

std::string packageHeader(uint32_t payloadLen)
{
    std::string h(64, '\0');
    h.replace(0, 4, "KCTH");
    for (int i = 0; i < 4; ++i)
        h[size_t(36 + i)] = char(payloadLen >> (8 * i));
    return h;
}

TEST_F(CamClientRequests, StateTransfersAndPushes)
{
    KnobsFile knobs("{\"notices\":[{\"kind\":\"alarm\",\"after_ms\":30,\"payload\":\"{\\\"Type\\\":\\\"MotionDetect\\\","
                    "\\\"Status\\\":1}\"},{\"kind\":\"reset_key\",\"after_ms\":40,\"param\":1}],"
                    "\"commands\":{\"get_qwt\":{\"result\":137},\"get_ntp\":{\"payload\":\"{\\\"Server\\\":\\\"x\\\"}\"},"
                    "\"0x10101017\":{\"numbered\":true}}}");
    Cam cam({"--knobs", knobs.path()});
    ASSERT_TRUE(cam.ready());
    void *h = nullptr;
    ASSERT_EQ(cam.connect(&h), VUK_OK);

    // Pushed after the login.
    ASSERT_TRUE(camtest::waitFor([] {
        std::lock_guard<std::mutex> g(seen().lock);
        return seen().alarms.size() == 1 && seen().resetKey.size() == 1;
    }, 2000));
    {
        std::lock_guard<std::mutex> g(seen().lock);
        EXPECT_EQ(seen().alarms[0], "{\"Type\":\"MotionDetect\",\"Status\":1}");
        EXPECT_EQ(seen().resetKey[0], 1);
    }

    // The keys a set names come back from its get; faults bend single commands.
    ASSERT_EQ(sendData(vukc_set_lamp, h, "{\"LampMode\":2}"), VUK_OK);
    EXPECT_EQ(getText(vukc_get_lamp, h, 256), "{\"Enable\":1,\"LampMode\":2}");
    EXPECT_EQ(sendData(vukc_set_lamp, h, "not json"), VUK_ERR_INVALID_MSG);
    int rc = 0;
    getText(vukc_get_qwt, h, 256, &rc);
    EXPECT_EQ(rc, 137);
    EXPECT_EQ(getText(vukc_get_ntp, h, 256), "{\"Server\":\"x\"}");
    EXPECT_EQ(getText(vukc_get_motion_detect, h, 256), "{\"Seq\":1}");
    EXPECT_EQ(getText(vukc_get_motion_detect, h, 256), "{\"Seq\":2}");

    // A reply longer than the buffer is cut to it.
    const std::string full = getText(vukc_get_system_info, h, 4096);
    ASSERT_GT(full.size(), 16u);
    EXPECT_EQ(getText(vukc_get_system_info, h, 16), full.substr(0, 16));

    // Upgrade: header and chunks kept, the burn reports its progress.
    const std::string c1(1000, 'a'), c2(777, 'b');
    const std::string header = firmwareHeader(uint32_t(c1.size() + c2.size()));
    ASSERT_EQ(sendData(vukc_ota_start, h, header), VUK_OK);
    ASSERT_EQ(vukc_ota_start_transfer(h, 0), VUK_OK);
    ASSERT_EQ(sendData(vukc_ota_transfer_data, h, c1), VUK_OK);
    ASSERT_EQ(sendData(vukc_ota_transfer_data, h, c2), VUK_OK);
    ASSERT_EQ(vukc_ota_stop_transfer(h, 0), VUK_OK);
    ASSERT_EQ(vukc_ota_start_program(h, 0), VUK_OK);
    for (uint32_t want : {0u, 25u, 50u, 75u, 100u, 100u}) {
        uint32_t p = 12345;
        ASSERT_EQ(vukc_ota_get_program_progress(h, 0, &p), VUK_OK);
        EXPECT_EQ(p, want);
    }
    EXPECT_EQ(cam.file("ota_header.bin"), header);
    EXPECT_EQ(cam.file("ota_data.bin"), c1 + c2);
    // Import likewise.
    ASSERT_EQ(vukc_ota_stop(h, 0), VUK_OK);
    ASSERT_EQ(sendData(vukc_file_upload_start, h, packageHeader(uint32_t(c2.size()))), VUK_OK);
    ASSERT_EQ(vukc_file_upload_start_transfer(h, 0), VUK_OK);
    ASSERT_EQ(sendData(vukc_file_upload_transfer_data, h, c2), VUK_OK);
    ASSERT_EQ(vukc_file_upload_stop_transfer(h, 0), VUK_OK);
    ASSERT_EQ(vukc_file_upload_stop(h, 0), VUK_OK);
    EXPECT_EQ(cam.file("import_header.bin"), packageHeader(uint32_t(c2.size())));
    EXPECT_EQ(cam.file("import_data.bin"), c2);

    // A format reports its progress; a record query reaches its callback too.
    ASSERT_EQ(vukc_format_storage_disk(h, 0), VUK_OK);
    std::string cond = "{\"QueryType\":0,\"BeginTime\":\"20260101T000000\",\"EndTime\":\"20260101T235959\"}";
    ASSERT_EQ(vukc_vod_query(h, 0, 42, reinterpret_cast<uint8_t *>(&cond[0]), (uint32_t)cond.size()), VUK_OK);
    ASSERT_TRUE(camtest::waitFor([] {
        std::lock_guard<std::mutex> g(seen().lock);
        return seen().formatProgress.size() == 4 && seen().vodQueries.size() == 2;
    }, 2000));
    {
        std::lock_guard<std::mutex> g(seen().lock);
        EXPECT_EQ(seen().formatProgress, (std::vector<int>{25, 50, 75, 100}));
        // 24 recordings that day, in pages of 20.
        EXPECT_EQ(seen().vodQueries[0].first, 42u);
        EXPECT_EQ(seen().vodQueries[1].first, 42u);
        EXPECT_NE(seen().vodQueries[0].second.find("\"SumNum\":24"), std::string::npos) << seen().vodQueries[0].second;
    }
    vukc_disconnect(h);
}

// Upgrade and import steps only in their order, one transfer at a time, the
// data counted against the header's length; every third chunk finds the
// camera's buffer full (125) and is taken when sent again.
TEST_F(CamClientRequests, UpgradeAndImportStepsInOrder)
{
    KnobsFile knobs("{\"buffer_full_every\":3}");
    Cam cam({"--knobs", knobs.path()});
    ASSERT_TRUE(cam.ready());
    void *a = nullptr, *b = nullptr;
    ASSERT_EQ(cam.connect(&a), VUK_OK);
    ASSERT_EQ(cam.connect(&b), VUK_OK);
    const std::string c1(1000, 'a'), c2(700, 'b'), c3(77, 'c');
    const std::string fw = firmwareHeader(1777), pkg = packageHeader(10);
    uint32_t progress = 0;
    struct Step {
        const char *what;
        std::function<int()> call;
        int rc;
    };
    const std::vector<Step> steps = {
        {"transfer before start", [&] { return vukc_ota_start_transfer(a, 0); }, VUK_ERR_NOT_ALLOW},
        {"data before start", [&] { return sendData(vukc_ota_transfer_data, a, c1); }, VUK_ERR_NOT_ALLOW},
        {"burn before start", [&] { return vukc_ota_start_program(a, 0); }, VUK_ERR_NOT_ALLOW},
        {"progress before burn", [&] { return vukc_ota_get_program_progress(a, 0, &progress); }, VUK_ERR_NOT_ALLOW},
        {"short header", [&] { return sendData(vukc_ota_start, a, fw.substr(0, 543)); }, VUK_ERR_FILE_INVALID},
        {"wrong magic", [&] { return sendData(vukc_ota_start, a, "KCTH" + fw.substr(4)); }, VUK_ERR_FILE_INVALID},
        {"no payload", [&] { return sendData(vukc_ota_start, a, firmwareHeader(0)); }, VUK_ERR_FILE_INVALID},
        {"start", [&] { return sendData(vukc_ota_start, a, fw); }, VUK_OK},
        {"second start", [&] { return sendData(vukc_ota_start, a, fw); }, VUK_ERR_DEVICE_BUSY},
        {"other session starts", [&] { return sendData(vukc_ota_start, b, fw); }, VUK_ERR_DEVICE_BUSY},
        {"import while upgrading", [&] { return sendData(vukc_file_upload_start, b, pkg); }, VUK_ERR_DEVICE_UPGRADING},
        {"data before transfer", [&] { return sendData(vukc_ota_transfer_data, a, c1); }, VUK_ERR_NOT_ALLOW},
        {"end before transfer", [&] { return vukc_ota_stop_transfer(a, 0); }, VUK_ERR_NOT_ALLOW},
        {"transfer", [&] { return vukc_ota_start_transfer(a, 0); }, VUK_OK},
        {"transfer again", [&] { return vukc_ota_start_transfer(a, 0); }, VUK_ERR_NOT_ALLOW},
        {"other session's data", [&] { return sendData(vukc_ota_transfer_data, b, c1); }, VUK_ERR_DEVICE_BUSY},
        {"chunk 1", [&] { return sendData(vukc_ota_transfer_data, a, c1); }, VUK_OK},
        {"end too early", [&] { return vukc_ota_stop_transfer(a, 0); }, VUK_ERR_FILE_DATA_CORRUPTED},
        {"burn too early", [&] { return vukc_ota_start_program(a, 0); }, VUK_ERR_NOT_ALLOW},
        {"chunk 2", [&] { return sendData(vukc_ota_transfer_data, a, c2); }, VUK_OK},
        {"chunk 3, buffer full", [&] { return sendData(vukc_ota_transfer_data, a, c3); }, VUK_ERR_BUFFER_FULL},
        {"chunk 3 again", [&] { return sendData(vukc_ota_transfer_data, a, c3); }, VUK_OK},
        {"past the length", [&] { return sendData(vukc_ota_transfer_data, a, "x"); }, VUK_ERR_FILE_DATA_CORRUPTED},
        {"other session stops", [&] { return vukc_ota_stop(b, 0); }, VUK_ERR_DEVICE_BUSY},
        {"end", [&] { return vukc_ota_stop_transfer(a, 0); }, VUK_OK},
        {"burn", [&] { return vukc_ota_start_program(a, 0); }, VUK_OK},
        {"progress", [&] { return vukc_ota_get_program_progress(a, 0, &progress); }, VUK_OK},
        {"stop", [&] { return vukc_ota_stop(a, 0); }, VUK_OK},
        {"progress after stop", [&] { return vukc_ota_get_program_progress(a, 0, &progress); }, VUK_ERR_NOT_ALLOW},
        {"import header wrong size", [&] { return sendData(vukc_file_upload_start, b, fw); }, VUK_ERR_FILE_INVALID},
        {"import", [&] { return sendData(vukc_file_upload_start, b, pkg); }, VUK_OK},
        {"upgrade while importing", [&] { return sendData(vukc_ota_start, a, fw); }, VUK_ERR_DEVICE_FILE_IMPORTING},
        {"import data before transfer", [&] { return sendData(vukc_file_upload_transfer_data, b, "0123456789"); }, VUK_ERR_NOT_ALLOW},
        {"import transfer", [&] { return vukc_file_upload_start_transfer(b, 0); }, VUK_OK},
        {"import chunk", [&] { return sendData(vukc_file_upload_transfer_data, b, "0123456789"); }, VUK_OK},
        {"import end", [&] { return vukc_file_upload_stop_transfer(b, 0); }, VUK_OK},
        {"import stop", [&] { return vukc_file_upload_stop(b, 0); }, VUK_OK},
    };
    for (const Step &st : steps)
        EXPECT_EQ(st.call(), st.rc) << st.what;
    EXPECT_EQ(cam.file("ota_header.bin"), fw);
    EXPECT_EQ(cam.file("ota_data.bin"), c1 + c2 + c3) << "a refused chunk is not kept";
    EXPECT_EQ(cam.file("import_data.bin"), "0123456789");

    // A session that goes away leaves its transfer behind: the next one may start.
    ASSERT_EQ(sendData(vukc_file_upload_start, b, pkg), VUK_OK);
    EXPECT_EQ(sendData(vukc_file_upload_start, a, pkg), VUK_ERR_DEVICE_BUSY);
    vukc_disconnect(b);
    EXPECT_TRUE(camtest::waitFor([&] { return sendData(vukc_file_upload_start, a, pkg) == VUK_OK; }, 3000));
    vukc_disconnect(a);
}

// The replies that come late or never, all at once to keep the run short:
// dropped and malformed replies time out, a 30-s request outlasts a delay
// that ends a 5-s one, and a late reply never reaches the next request.
// Late replies come two seconds after the 5-s time-out, so a waiter that a
// busy machine wakes late still finds none.
TEST_F(CamClientRequests, LateAndMissingReplies)
{
    Cam cam({"--fault", "get_video_osd={\"drop\":true}", "--fault", "get_ntp={\"wrong_len\":true}", "--fault",
             "get_wifi_strength={\"delay_ms\":7000}", "--fault", "get_system_info={\"delay_ms\":7000}", "--fault",
             "ptz_up={\"result_from_param\":true,\"delay_ms\":[7000,3000]}", "--fault",
             "ota_start={\"delay_ms\":7000}", "--fault", "ota_start_transfer={\"delay_ms\":7000}", "--fault",
             "file_upload_stop_transfer={\"delay_ms\":7000}"});
    ASSERT_TRUE(cam.ready());
    void *h = nullptr;
    ASSERT_EQ(cam.connect(&h), VUK_OK);
    struct Outcome {
        int rc = -1;
        double secs = 0;
    };
    auto timed = [](std::function<int()> f, Outcome &o) {
        const auto t0 = Clock::now();
        o.rc = f();
        o.secs = std::chrono::duration<double>(Clock::now() - t0).count();
    };
    Outcome dropped, wrongLen, wifi, sysinfo, first, second, otaStart, otaTransfer, uploadStop;
    std::vector<std::thread> ts;
    ts.emplace_back([&] { timed([&] { int rc; getText(vukc_get_video_osd, h, 64, &rc); return rc; }, dropped); });
    ts.emplace_back([&] { timed([&] { int rc; getText(vukc_get_ntp, h, 64, &rc); return rc; }, wrongLen); });
    ts.emplace_back([&] { timed([&] { int rc; getText(vukc_get_wifi_strength, h, 64, &rc); return rc; }, wifi); });
    ts.emplace_back([&] { timed([&] { int rc; getText(vukc_get_system_info, h, 64, &rc); return rc; }, sysinfo); });
    // The other requests of the 30-s class.
    ts.emplace_back([&] { timed([&] { return sendData(vukc_ota_start, h, "KUFH"); }, otaStart); });
    ts.emplace_back([&] { timed([&] { return vukc_ota_start_transfer(h, 0); }, otaTransfer); });
    ts.emplace_back([&] { timed([&] { return vukc_file_upload_stop_transfer(h, 0); }, uploadStop); });
    ts.emplace_back([&] {
        timed([&] { return vukc_ptz_control(h, 0, VUK_CMD_PTZ_UP, 201); }, first);
        // The first reply is still on its way: it must not answer this one.
        timed([&] { return vukc_ptz_control(h, 0, VUK_CMD_PTZ_UP, 202); }, second);
    });
    for (auto &t : ts)
        t.join();
    EXPECT_EQ(dropped.rc, VUK_ERR_TIMEOUT);
    EXPECT_EQ(wrongLen.rc, VUK_ERR_TIMEOUT);
    EXPECT_EQ(sysinfo.rc, VUK_ERR_TIMEOUT);
    EXPECT_GE(sysinfo.secs, 4.9);
    EXPECT_LT(sysinfo.secs, 7.0);
    EXPECT_EQ(wifi.rc, VUK_OK);
    EXPECT_GE(wifi.secs, 6.9);
    // The camera refuses all three (no header, nothing started), but only after the delay.
    EXPECT_EQ(otaStart.rc, VUK_ERR_FILE_INVALID);
    EXPECT_EQ(otaTransfer.rc, VUK_ERR_NOT_ALLOW);
    EXPECT_EQ(uploadStop.rc, VUK_ERR_NOT_ALLOW);
    for (const Outcome *o : {&otaStart, &otaTransfer, &uploadStop})
        EXPECT_GE(o->secs, 6.9);
    // The second was still waiting when the first one's reply came.
    EXPECT_EQ(first.rc, VUK_ERR_TIMEOUT);
    EXPECT_EQ(second.rc, 202);
    EXPECT_GE(second.secs, 2.9);
    // The two replies that came after their time-out, each dropped once.
    EXPECT_TRUE(camtest::waitFor([] { return seen().logsWith("found no userdata") >= 2; }, 20000));
    EXPECT_EQ(seen().logsWith("found no userdata"), 2u);
    vukc_disconnect(h);
}

// Many callers on several sessions, answers shuffled by random delays: each
// gets the reply to its own request (the camera answers with the request's
// param as the result).
TEST_F(CamClientRequests, ManyCallersEachGetTheirOwnReply)
{
    Cam cam({"--fault", "ptz_down={\"result_from_param\":true,\"jitter_ms\":40}"});
    ASSERT_TRUE(cam.ready());
    constexpr int kSessions = 3, kThreads = 6, kEach = 12;
    void *h[kSessions] = {};
    for (auto &s : h)
        ASSERT_EQ(cam.connect(&s), VUK_OK);
    std::atomic<int> wrong{0}, fast{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < kSessions * kThreads; ++t)
        ts.emplace_back([&, t] {
            void *s = h[t % kSessions];
            for (int i = 0; i < kEach; ++i) {
                const int speed = 1000 + t * 100 + i;
                if (vukc_ptz_control(s, 0, VUK_CMD_PTZ_DOWN, speed) != speed)
                    ++wrong;
                // Undelayed answers often arrive before the caller waits.
                uint8_t buf[64];
                uint32_t n = sizeof buf;
                if (vukc_get_datetime(s, 0, buf, &n) != VUK_OK || n == 0)
                    ++fast;
            }
        });
    for (auto &t : ts)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(fast.load(), 0);
    EXPECT_EQ(cam.records().size(), size_t(2 * kSessions * kThreads * kEach));
    for (auto &s : h)
        vukc_disconnect(s);
}

TEST_F(CamClientRequests, RepliesStayWithTheirCallersWhileSessionsComeAndGo)
{
    // Two cameras, each echoing a request's parameter as its result after a
    // small random delay, so replies of one session overtake each other; one
    // serves on several threads.
    const std::string fault = "ptz_down={\"result_from_param\":true,\"jitter_ms\":4}";
    Cam cams[2] = {Cam({"--fault", fault, "--threads", "3"}), Cam({"--fault", fault})};
    for (Cam &c : cams)
        ASSERT_TRUE(c.ready());
    constexpr int kStable = 6, kThreads = 4, kEach = 30;
    constexpr int kChurners = 3, kCycles = 5, kChurnEach = 4;
    void *stable[kStable] = {};
    for (int i = 0; i < kStable; ++i)
        ASSERT_EQ(cams[i % 2].connect(&stable[i]), VUK_OK);

    // Every call has a parameter no other call uses; its result must be it.
    std::atomic<int> wrong{0}, failed{0}, connects{0};
    auto call = [&](void *s, int param) {
        const int rc = vukc_ptz_control(s, 0, VUK_CMD_PTZ_DOWN, param);
        if (rc != param)
            ++wrong;
    };
    std::vector<std::thread> ts;
    for (int t = 0; t < kStable * kThreads; ++t)
        ts.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                call(stable[t % kStable], 10000 + t * 100 + i);
        });
    for (int c = 0; c < kChurners; ++c)
        ts.emplace_back([&, c] {
            for (int k = 0; k < kCycles; ++k) {
                void *s = nullptr;
                if (cams[(c + k) % 2].connect(&s) != VUK_OK) {
                    ++failed;
                    continue;
                }
                ++connects;
                for (int i = 0; i < kChurnEach; ++i)
                    call(s, 50000 + c * 1000 + k * 10 + i);
                vukc_disconnect(s);
            }
        });
    for (auto &t : ts)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(connects.load(), kChurners * kCycles);
    const size_t calls = size_t(kStable * kThreads * kEach + kChurners * kCycles * kChurnEach);
    EXPECT_EQ(cams[0].records().size() + cams[1].records().size(), calls);
    EXPECT_EQ(seen().logsWith("found no userdata"), 0u);
    for (void *s : stable)
        vukc_disconnect(s);
}

} // namespace
