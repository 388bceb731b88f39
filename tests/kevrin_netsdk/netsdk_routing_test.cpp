// Every receiver of libvukc's and libdorc's callbacks, as init handed it to
// its library, called from a thread of its own: a registered key reaches its
// device with the right report, an unknown key is logged and dropped, and
// after release nothing is delivered at all.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "fake_libraries.h"
#include "log_capture.h"
#include "recording_device.h"
#include "test_device.h"

namespace {

// The callbacks take writable bytes, while the tests pass string literals. The cast only satisfies
// the signature: writing through the result would be undefined behaviour.
uint8_t *bytes(const char *text) { return reinterpret_cast<uint8_t *>(const_cast<char *>(text)); }

// Builds a frame that borrows its data: the literal must outlive it, and the length leaves out the
// terminating zero. The video fields are the same for each type, also for descriptions and unknown
// types, so the receiver has to decide by type alone.
vuk_frame_s videoFrame(uint32_t type, const char *data)
{
    vuk_frame_s f{};
    f.type = type;
    f.data = bytes(data);
    f.length = uint32_t(strlen(data));
    f.video.pts = 4000;
    f.video.codec_id = 1;
    f.video.width = 640;
    f.video.height = 360;
    f.video.framerate = 25;
    return f;
}

// The bit width is given as 1, but the device is expected to see 16: the 1 is a code that the
// receiver translates, as "8000/16/1" in the table shows.
vuk_frame_s audioFrame(const char *data)
{
    vuk_frame_s f{};
    f.type = VUK_FRAME_AUDIO;
    f.data = bytes(data);
    f.length = uint32_t(strlen(data));
    f.audio.pts = 4040;
    f.audio.codec_id = 3;
    f.audio.chn_cnt = 1;
    f.audio.sample_rate = 8000;
    f.audio.bit_width = 1;
    return f;
}

// Made-up values that point to nothing. They serve as marks which show up again in the device's
// reports, such as "connect 0x5e55 9;".
void *const kSession = reinterpret_cast<void *>(0x5e55);
void *const kDorcHandle = reinterpret_cast<void *>(0xd0c1);

// Formats a pointer for the expected log lines, the null key included, so that no test has to
// spell out how null is printed.
QString pointer(void *p) { return QString::asprintf("%p", p); }

// One callback with both of its outcomes. Because the key is an argument of the call, the same
// table serves for a registered key, an unknown one, a null one and the time after release.
struct Route {
    const char *name;
    std::function<void(const fakelib::Record &, void *key)> call;
    // Expected Warning for a key that is not registered ("%k" the key).
    const char *missing;
    // What the registered device saw.
    std::string seen;
};

// Builds the table anew for each caller. The order of the rows does not matter, since the tests
// empty the log and the device's record between them.
std::vector<Route> routes()
{
    using R = const fakelib::Record &;
    // The frames are static because the lambdas use them by address after this function has
    // returned; locals would be gone by then.
    static const vuk_frame_s idr = videoFrame(VUK_FRAME_VIDEO_IDR, "IDR-0");
    static const vuk_frame_s pFrame = videoFrame(VUK_FRAME_VIDEO_P, "P-1");
    static const vuk_frame_s audio = audioFrame("alaw");
    static const vuk_frame_s sdp = videoFrame(VUK_FRAME_SDP, "{\"sdp\":1}");
    // A type the live receiver does not know. The registered device is expected to see nothing,
    // while an unknown key is still reported.
    static const vuk_frame_s other = videoFrame(77, "other");
    static dor_video_frame_s dorcVideo = {bytes("dvid"), 4, 2, 1280, 720, 30, 2048, 1, 0, 9000};
    static dor_audio_frame_s dorcAudio = {bytes("daud"), 4, 33, 8000, 1, {0, 0}, 9040};
    auto frame = [](const vuk_frame_s &f) { return const_cast<vuk_frame_s *>(&f); };
    const std::string frames = "frame s0 type=0 codec=1 640/360/25 pts=4000 data=IDR-0;";
    // Connection codes are translated on the way: 118 arrives as 9, the second protocol's 5 as 6,
    // and a code without a match, 999, as 17. The log lines keep the library's own number, as in
    // "userdata=%k (118) not exist".
    return {
        {"connect status", [](R r, void *k) { r.vukc.connect_cb(kSession, 118, k); }, "userdata=%k (118) not exist",
         "connect 0x5e55 9;"},
        {"connect status unknown code", [](R r, void *k) { r.vukc.connect_cb(kSession, 999, k); },
         "userdata=%k (999) not exist", "connect 0x5e55 17;"},
        {"live video", [=](R r, void *k) { r.vukc.live_data_cb(kSession, 0, 0, frame(idr), k); },
         "userdata=%k not exist", frames},
        {"live video on the sub stream", [=](R r, void *k) { r.vukc.live_data_cb(kSession, 0, 1, frame(pFrame), k); },
         "userdata=%k not exist", "frame s1 type=1 codec=1 640/360/25 pts=4000 data=P-1;"},
        {"live audio to every stream of the channel",
         [=](R r, void *k) { r.vukc.live_data_cb(kSession, 0, 1, frame(audio), k); }, "userdata=%k not exist",
         "frame s0 type=4 codec=3 8000/16/1 pts=4040 data=alaw;frame s1 type=4 codec=3 8000/16/1 pts=4040 data=alaw;"},
        {"live stream description", [=](R r, void *k) { r.vukc.live_data_cb(kSession, 0, 1, frame(sdp), k); },
         "userdata=%k not exist", "live sdp 0/1 {\"sdp\":1};"},
        {"live frame of another type", [=](R r, void *k) { r.vukc.live_data_cb(kSession, 0, 0, frame(other), k); },
         "userdata=%k not exist", ""},
        {"playback video", [=](R r, void *k) { r.vukc.vod_data_cb(kSession, 0, 7, frame(pFrame), k); },
         "userdata=%k not exist", "vod video 0/7 type=1 len=3 P-1;"},
        {"playback audio", [=](R r, void *k) { r.vukc.vod_data_cb(kSession, 0, 7, frame(audio), k); },
         "userdata=%k not exist", "vod audio 0/7 rate=8000 alaw;"},
        {"playback description", [=](R r, void *k) { r.vukc.vod_data_cb(kSession, 0, 7, frame(sdp), k); },
         "userdata=%k not exist", "vod sdp 0/7 {\"sdp\":1};"},
        {"playback message without a frame", [](R r, void *k) { r.vukc.vod_data_cb(kSession, 0, 8, nullptr, k); },
         "userdata=%k not exist", "vod video 0/8 type=0 len=0 (none);"},
        {"record query", [](R r, void *k) { r.vukc.vod_query_cb(kSession, 0, 41, bytes("{\"q\":2}"), 7, k); },
         "userdata=%k not exist", "vod query 0/41 {\"q\":2};"},
        {"alarm", [](R r, void *k) { r.vukc.alarm_cb(kSession, 0, bytes("{\"Alarm\":1}"), 11, k); },
         "userdata=%k not exist", "alarm 0 {\"Alarm\":1};"},
        {"format progress", [](R r, void *k) { r.vukc.disk_format_cb(kSession, 40, k); }, "userdata=%k not exist",
         "progress 40;"},
        {"second protocol connect state", [](R r, void *k) { r.onConnect(kDorcHandle, 5, k); },
         "prv_da=%k (5) not exist", "connect 0xd0c1 6;"},
        {"second protocol video by stream handle", [](R r, void *k) { r.onVideo(kDorcHandle, &dorcVideo, k); },
         "prv_data=%k not exist", "frame s1 type=1 codec=2 1280/720/30 pts=9000 data=dvid;"},
        {"second protocol audio by stream handle", [](R r, void *k) { r.onAudio(kDorcHandle, &dorcAudio, k); },
         "prv_data=%k not exist", "frame s1 type=4 codec=33 8000/16/1 pts=9040 data=daud;"},
        {"second protocol codec",
         [](R r, void *k) {
             // The two raw literals join into one JSON text. Names become numbers in the report:
             // H.265 is seen as v=2 and G711A as 33, the same codec number that the audio frame of
             // this protocol carries.
             const char json[] = R"({"Stream":"02","Video":{"Encoder":"H.265","Resolution":"1280*720"},)"
                                 R"("AudioEnable":1,"Audio":{"Encoder":"G711A","SampleRate":8000,"BitWidth":16}})";
             // Subtracting 1 leaves the terminating zero out of the length.
             r.onEncode(kDorcHandle, json, int(sizeof json - 1), k);
         },
         "prv_data=%k not exist", "codec s1 v=2 1280x720 a=33/8000/16/1;"},
        {"second protocol format progress", [](R r, void *k) { r.onDiskFormat(kDorcHandle, 75, k); },
         "prv_data=%k not exist", "progress 75;"},
    };
}

// Starts the SDK over the fakes with one registered device. The tests then call the function
// pointers that init left in the record, so the route is the one a library would take.
class NetSdkRouting : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakelib::install();
        ASSERT_EQ(fakelib::stationInit(), KRET_OK);
        device.reset(new RecordingDevice);
        // The second protocol's callbacks name no stream, only a handle. With this one in slot 1,
        // its frames come out as s1.
        device->setSlotHandle(1, kDorcHandle);
        key = device.data();
        sdk->registerDevice(key, device);
    }
    void TearDown() override
    {
        // The SDK object outlives the test, so the entry for this device has to be taken out
        // again.
        sdk->unregisterDevice(key);
        sdk->release();
    }
    // Library callbacks come on the libraries' threads.
    static void onLibraryThread(const std::function<void()> &f)
    {
        // Joined before returning, so the callback is over when the test reads the device and the
        // log, and the locals captured by reference are still alive.
        std::thread t(f);
        t.join();
    }

    KNetSdkImpl *sdk = KNetSdkImpl::Instance();
    QSharedPointer<RecordingDevice> device;
    // Null until SetUp has got past the init; TearDown also runs when SetUp stopped early.
    void *key = nullptr;
    LogCapture log;
};

TEST_F(NetSdkRouting, RegisteredKeyReachesItsDevice)
{
    const fakelib::Record &r = fakelib::record();
    for (const Route &route : routes()) {
        SCOPED_TRACE(route.name);
        log.clear();
        onLibraryThread([&] { route.call(r, key); });
        // Taking the record also empties it, so each route is compared with its own report only.
        EXPECT_EQ(device->take(), route.seen);
        EXPECT_FALSE(log.contains("not exist")) << log.lines().join("\n").toStdString();
    }
}

TEST_F(NetSdkRouting, UnknownKeyIsLoggedAndDropped)
{
    const fakelib::Record &r = fakelib::record();
    // An address no one registered. The receivers may only look it up and print it, since
    // following it would crash.
    void *stranger = reinterpret_cast<void *>(0x7a11);
    for (void *unknown : {stranger, static_cast<void *>(nullptr)}) {
        for (const Route &route : routes()) {
            SCOPED_TRACE(route.name);
            log.clear();
            onLibraryThread([&] { route.call(r, unknown); });
            EXPECT_EQ(device->take(), "");
            // For the stranger the first row gives "Warning: (kntsdkipl) userdata=0x7a11 (118) not
            // exist".
            const QString text = QString("Warning: (kntsdkipl) ") + QString(route.missing).replace("%k", pointer(unknown));
            // Exactly one line: a route that does not find its device must neither stay silent nor
            // warn twice.
            EXPECT_EQ(log.count(text), 1) << log.lines().join("\n").toStdString();
        }
    }
}

TEST_F(NetSdkRouting, NothingIsDeliveredAfterRelease)
{
    const fakelib::Record &r = fakelib::record();
    // The key stays registered, so it is the release alone that stops the delivery.
    sdk->release();
    for (const Route &route : routes()) {
        SCOPED_TRACE(route.name);
        log.clear();
        onLibraryThread([&] { route.call(r, key); });
        EXPECT_EQ(device->take(), "");
        // Not even a line about the key appears, so a callback after release gives up before it
        // would report anything.
        EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join("\n").toStdString();
    }
}

TEST_F(NetSdkRouting, UnregisteredDeviceGetsNothing)
{
    const fakelib::Record &r = fakelib::record();
    sdk->unregisterDevice(key);
    onLibraryThread([&] { r.vukc.connect_cb(kSession, 116, key); });
    EXPECT_EQ(device->take(), "");
    EXPECT_TRUE(log.contains(QString("userdata=%1 (116) not exist").arg(pointer(key))));
    // Registering again under the same key replaces the entry.
    QSharedPointer<RecordingDevice> second(new RecordingDevice);
    // The key is still the first device's address, but the entry now leads to the second one: the
    // key is only a name and need not point to the device behind it.
    sdk->registerDevice(key, second);
    onLibraryThread([&] { r.vukc.connect_cb(kSession, 116, key); });
    EXPECT_EQ(second->take(), "connect 0x5e55 7;");
    EXPECT_EQ(device->take(), "");
}

TEST_F(NetSdkRouting, MissingFramesAreLoggedAsErrors)
{
    const fakelib::Record &r = fakelib::record();
    const QString k = pointer(key);
    onLibraryThread([&] {
        r.vukc.live_data_cb(kSession, 0, 0, nullptr, key);
        r.onVideo(kDorcHandle, nullptr, key);
        r.onAudio(kDorcHandle, nullptr, key);
        // The 9 is the full length of the text, so it is the content that fails to parse. The next
        // call, with no text and a length of -1, must end in the same error instead of a read
        // through null.
        r.onEncode(kDorcHandle, "{not json", 9, key);
        r.onEncode(kDorcHandle, nullptr, -1, key);
    });
    EXPECT_EQ(device->take(), "");
    // The key is printed twice, as the userdata and as the device found for it, because the device
    // was registered under its own address.
    EXPECT_TRUE(log.contains(QString("Error: (kntsdkipl) frame=%1, userdata=%2, dev=%2").arg(pointer(nullptr), k)));
    // Two lines, one from the missing video frame and one from the missing audio frame.
    EXPECT_EQ(log.count(QString("Error: (kntsdkipl) frame=%1, prv_data=%2, dev=%2").arg(pointer(nullptr), k)), 2);
    EXPECT_EQ(log.count("Error: (kntsdkipl) parse json err"), 2);
}

TEST_F(NetSdkRouting, ReportsOfThePlaybackKindNeedADeviceOfTheCameraProtocol)
{
    // This device is registered and found, but is not of the kind that takes alarms, so the
    // warning differs from the one for an unknown key.
    QSharedPointer<TestDevice> plain(new TestDevice(1, 2));
    sdk->registerDevice(plain.data(), plain);
    const fakelib::Record &r = fakelib::record();
    onLibraryThread([&] { r.vukc.alarm_cb(kSession, 0, bytes("{}"), 2, plain.data()); });
    EXPECT_TRUE(log.contains(QString("Warning: (kntsdkipl) userdata=%1 is no vk device").arg(pointer(plain.data()))));
    sdk->unregisterDevice(plain.data());
}

TEST_F(NetSdkRouting, FlagQuestionsAnswerWhetherTheSdkRuns)
{
    const fakelib::Record &r = fakelib::record();
    // Neither 0 nor 1, so an answer that was never written cannot pass for a real one.
    int first = -1, second = -1;
    onLibraryThread([&] {
        first = r.checkInited();
        second = r.sdkInited();
        // Called with a registered key, yet the device's record stays empty below.
        r.vukc.reset_key_cb(kSession, 1, key);
    });
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(device->take(), "");
    sdk->release();
    onLibraryThread([&] {
        // Both variables still hold 1 from the first round, so the zeros expected below have to
        // come from these calls.
        first = r.checkInited();
        second = r.sdkInited();
    });
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
}

TEST_F(NetSdkRouting, SearchAnswersPassOnlyWhileInitialised)
{
    const fakelib::Record &r = fakelib::record();
    unsigned char context[64] = {};
    char json[] = "{\"SerialNo\":\"S1\"}";
    char none[] = "";
    onLibraryThread([&] {
        // Both search paths get the same answer, one from the second protocol's LAN service and
        // one from libvukc's search. Each logs one line, which gives the count of 2.
        r.onLan(DOR_LAN_SRV_BROADCAST, json, int(sizeof json - 1), context, 64);
        r.search(none, json, unsigned(sizeof json - 1), context);
    });
    EXPECT_EQ(log.count("searched msg"), 2);
    sdk->release();
    // Removes the two lines from before the release, so that the count of 0 speaks only for the
    // calls after it.
    log.clear();
    onLibraryThread([&] {
        r.onLan(DOR_LAN_SRV_BROADCAST, json, int(sizeof json - 1), context, 64);
        r.search(none, json, unsigned(sizeof json - 1), context);
    });
    EXPECT_EQ(log.count("searched msg"), 0);
}

} // namespace
