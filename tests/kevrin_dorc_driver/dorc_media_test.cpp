// Live media of the stream connections: frames the library delivers land in
// their connection's slot and come back through readFrame while the slot is
// switched on; newly connected streams are switched off; the media switch's
// answers; the key-frame request and talk on the command connection.
#include <vector>

#include "dorc_fixture.h"
#include "log_capture.h"

using namespace dorctest;

namespace {

// Fields not set here stay zero. The caller passes length by hand, and it has to match the
// injected payload, since the tests compare it with the header readFrame returns: 5 goes with
// "IDR-1".
dor_video_frame_s video(uint32_t length, uint32_t type, uint64_t pts)
{
    dor_video_frame_s f{};
    f.length = length;
    f.codec = 1;
    f.width = 1280;
    f.height = 720;
    f.framerate = 25;
    f.bitrate = 2048;
    f.frame_type = type;
    f.pts = pts;
    return f;
}

dor_audio_frame_s audio(uint32_t length, uint64_t pts)
{
    dor_audio_frame_s f{};
    f.length = length;
    f.codec = 33;
    f.sample_rate = 8000;
    f.bit_width = 1;
    f.pts = pts;
    return f;
}

std::string payload(const char *text) { return std::string(text); }

// The payload starts 48 bytes after the start of the header and runs on into Frame's room, so a
// length of 5 takes bytes 48 to 52. Call it only after readFrame returned KRET_OK, because it
// relies on the length filled in there.
std::string bytesOf(const Frame &f) { return std::string(reinterpret_cast<const char *>(&f.header) + 48, f.header.length); }

class DorcMedia : public DorcTest {
protected:
    // Passes the same key the device was registered under, then waits for the library to go idle,
    // so a following readFrame with a zero time-out sees the finished delivery. A failed ASSERT
    // leaves only this helper, not the test that called it.
    void inject(const Device &d, void *h, const dor_video_frame_s &f, const std::string &bytes)
    {
        ASSERT_TRUE(dorc_control::injectVideoFrame(h, f, bytes, key(d)));
        dorc_control::waitIdle();
    }
    void inject(const Device &d, void *h, const dor_audio_frame_s &f, const std::string &bytes)
    {
        ASSERT_TRUE(dorc_control::injectAudioFrame(h, f, bytes, key(d)));
        dorc_control::waitIdle();
    }
    LogCapture log;
};

} // namespace

TEST_F(DorcMedia, FramesOfAStreamConnectionComeBackThroughReadFrameOfItsSlot)
{
    // Two channels of two streams each, four streams in all, so that a mix-up of channel and
    // stream would show.
    Device d = connected(DeviceSetup{2, 4, 2});
    void *main0 = openedStream(d, 0, 0);
    void *sub1 = openedStream(d, 1, 1);
    ASSERT_EQ(d->enableMediaTransmit(1, 1, true), KRET_OK);

    inject(d, sub1, video(5, 0, 90000), payload("IDR-1"));
    inject(d, sub1, audio(4, 90040), payload("alaw"));
    inject(d, main0, video(3, 1, 90080), payload("P-0")); // switched off: dropped

    Frame f;
    ASSERT_EQ(d->readFrame(1, 1, &f.header, 1000), KRET_OK);
    EXPECT_EQ(f.header.magic, 0x12345678u);
    EXPECT_EQ(f.header.type, 0u);
    EXPECT_EQ(f.header.length, 5u);
    EXPECT_EQ(f.header.codec, 1u);
    EXPECT_EQ(f.header.width, 1280u);
    EXPECT_EQ(f.header.height, 720u);
    EXPECT_EQ(f.header.frameRate, 25u);
    EXPECT_EQ(f.header.bitrate, 2048u);
    EXPECT_EQ(f.header.pts, 90000u);
    EXPECT_EQ(bytesOf(f), "IDR-1");
    ASSERT_EQ(d->readFrame(1, 1, &f.header, 1000), KRET_OK);
    EXPECT_EQ(f.header.type, 4u);
    // The injected audio frame carries bit_width 1; the reader's header gives 16 instead of the
    // raw value.
    EXPECT_EQ(f.header.bitWidth, 16u) << "bits per sample";
    EXPECT_EQ(f.header.pts, 90040u);
    EXPECT_EQ(bytesOf(f), "alaw");
    // Both frames have been read. An empty buffer of a switched-on stream answers KRET_TIMEOUT,
    // which keeps it distinct from the KRET_NO_BUFFER of a stream that is off.
    EXPECT_EQ(d->readFrame(1, 1, &f.header, 0), KRET_TIMEOUT);
    // A stream switched off has no buffer: it kept nothing.
    EXPECT_EQ(d->readFrame(0, 0, &f.header, 0), KRET_NO_BUFFER);
    EXPECT_EQ(d->readFrame(1, 0, &f.header, 0), KRET_NO_BUFFER);

}

TEST_F(DorcMedia, ANewlyConnectedStreamIsSwitchedOffUntilACallerSwitchesItOn)
{
    Device d = connected();
    void *h = openedStream(d, 0, 1);
    const auto timeouts = dorc_control::calls("DORC_SetMediaDataTimeout");
    ASSERT_FALSE(timeouts.empty());
    EXPECT_EQ(timeouts.back().handle, h);
    EXPECT_EQ(timeouts.back().ints, std::vector<long long>{3000});
    EXPECT_EQ(switchesOf(h), (std::vector<std::vector<long long>>{kOff}));
    // getStreamEnabled takes a flat index rather than channel and stream: channel 0, stream 1 is
    // index 1 here.
    EXPECT_FALSE(d->getStreamEnabled(1));
    // Arrives while the stream is off. The first frame read after switching on is v2, which shows
    // that v1 was not kept for later.
    inject(d, h, video(2, 0, 1), payload("v1"));
    Frame f;
    EXPECT_EQ(d->readFrame(0, 1, &f.header, 0), KRET_NO_BUFFER);

    EXPECT_EQ(d->enableMediaTransmit(0, 1, true), KRET_OK);
    EXPECT_EQ(switchesOf(h).back(), kOn);
    EXPECT_EQ(d->enableMediaTransmit(0, 1, true), KRET_NOTHING_TO_DO);
    inject(d, h, video(2, 0, 2), payload("v2"));
    // Left unread on purpose, so that the switch-off below has a frame to discard.
    inject(d, h, video(2, 1, 3), payload("v3"));
    ASSERT_EQ(d->readFrame(0, 1, &f.header, 1000), KRET_OK);
    EXPECT_EQ(bytesOf(f), "v2");

    // Switching off frees the slot's buffer: v3 is gone.
    EXPECT_EQ(d->enableMediaTransmit(0, 1, false), KRET_OK);
    EXPECT_EQ(switchesOf(h).back(), kOff);
    EXPECT_EQ(d->readFrame(0, 1, &f.header, 0), KRET_NO_BUFFER);
    EXPECT_EQ(d->enableMediaTransmit(0, 1, false), KRET_NOTHING_TO_DO);

    // A repeated report of 1 leaves media a caller switched on as they are.
    EXPECT_EQ(d->enableMediaTransmit(0, 1, true), KRET_OK);
    const size_t switches = switchesOf(h).size();
    report(d, h, DOR_CONN_CONNECTED);
    // The local reference has to go first: dropDevices waits until no strong reference is left,
    // and d would keep the device alive until that wait failed. Once the device is gone its
    // detached jobs have ended too, so a late switch-off would already be in the count compared
    // below.
    d.reset();
    dropDevices();
    EXPECT_EQ(switchesOf(h).size(), switches);
}

TEST_F(DorcMedia, AnotherStateClearsTheSlotsFlag)
{
    Device d = connected();
    void *h = openedStream(d, 0, 0);
    ASSERT_EQ(d->enableMediaTransmit(0, 0, true), KRET_OK);
    report(d, h, DOR_CONN_TIMEOUT);
    EXPECT_FALSE(d->getStreamEnabled(0));
    inject(d, h, video(2, 0, 1), payload("v1"));
    Frame f;
    EXPECT_EQ(d->readFrame(0, 0, &f.header, 0), KRET_NO_BUFFER);
}

TEST_F(DorcMedia, MediaSwitchAnswers)
{
    Device d = connected();
    EXPECT_EQ(d->enableMediaTransmit(0, 0, true), KRET_NOT_CONNECTED) << "no stream connection";
    EXPECT_TRUE(log.contains("Warning: (dodvipl) index=0, handle=0x0, status=0"));
    // Opening succeeds before the library has reported anything, so the slot now has a connection
    // that is not yet connected.
    ASSERT_EQ(d->openStream(0, 0, 5000), KRET_OK);
    EXPECT_EQ(d->enableMediaTransmit(0, 0, true), KRET_NOT_CONNECTED) << "connecting";
    void *h = lastHandle();
    report(d, h, DOR_CONN_CONNECTED);
    // The new stream's own switch-off must be over before a result is scripted; otherwise that job
    // could use up the 101 meant for the caller's switch.
    ASSERT_TRUE(waitFor([&] { return switchesOf(h).size() == 1u; }));

    dorc_control::pushResult("DORC_EnableMediaTransmit", 101);
    EXPECT_EQ(d->enableMediaTransmit(0, 0, true), KRET_LIB_ERROR);
    EXPECT_TRUE(log.contains("Error: (dodvipl) enable stream transmit err 101"));
    EXPECT_FALSE(d->getStreamEnabled(0));
    // The pushed 101 served one call only, so the same request now succeeds. The failure before it
    // left the flag off, or this would answer KRET_NOTHING_TO_DO.
    ASSERT_EQ(d->enableMediaTransmit(0, 0, true), KRET_OK);
    dorc_control::pushResult("DORC_EnableMediaTransmit", 101);
    EXPECT_EQ(d->enableMediaTransmit(0, 0, false), KRET_LIB_ERROR);
    EXPECT_TRUE(log.contains("Error: (dodvipl) disable stream transmit err 101"));
    EXPECT_FALSE(d->getStreamEnabled(0)) << "frames stop although the camera may still send";

    // Unlike a pushed result, this one is not used up by a single call.
    dorc_control::setResult("DORC_SetMediaDataTimeout", 101);
    EXPECT_EQ(d->enableMediaTransmit(0, 0, true), KRET_OK) << "the data time-out's answer is not read";

    // This variant takes the flat index. One channel with two streams gives a size of 2, so 7 is
    // out of range.
    EXPECT_EQ(d->enableMediaTransmitSafe(7, true), KRET_INVALID_ARG);
    EXPECT_TRUE(log.contains("Error: (dvastt) index = 7, size = 2"));
    sdk->release();
    EXPECT_EQ(d->enableMediaTransmit(0, 0, false), KRET_NOT_INIT);
}

TEST_F(DorcMedia, AFailedSwitchOffOfANewStreamLeavesItsFramesOut)
{
    Device d = connected();
    // Set before the stream opens, because the switch-off runs as soon as the connection is
    // reported.
    dorc_control::setResult("DORC_EnableMediaTransmit", 101);
    openedStream(d, 0, 0);
    // openedStream returns once the call is recorded, which can be before the job has logged its
    // failure, so the log line needs a wait of its own.
    EXPECT_TRUE(waitFor([&] { return log.contains("Error: (dodvipl) disable stream transmit err 101"); }));
    EXPECT_FALSE(d->getStreamEnabled(0));
}

// One command with the library function it should reach, the integers and data recorded there, and
// the log text that precedes the error code.
struct CommandRow {
    const char *name;
    std::function<KRetError(DORCDeviceImpl &)> call;
    const char *function;
    std::vector<long long> ints;
    std::string data;
    const char *errorText;
};

TEST_F(DorcMedia, KeyFrameRequestAndTalkGoOverTheCommandConnection)
{
    // Static so that the lambda in the table can use it without a capture. The 9 passed with it
    // counts the characters of "pcm-bytes" without the terminating zero.
    static char talk[] = "pcm-bytes";
    // The key-frame row expects only the stream number, 1, among the integers. The talk rows pass
    // channel 3 to a one-channel device and still expect success, and that channel does not appear
    // in the recorded integers.
    const CommandRow rows[] = {
        {"i frame", [](DORCDeviceImpl &d) { return d.requestVideoIFrame(0, 1); }, "DORC_RequestVideoIFrame", {1}, "",
         "request i frame err "},
        {"start talk", [](DORCDeviceImpl &d) { return d.startTalk(3); }, "DORC_StartTalk", {}, "", "start talk err "},
        {"stop talk", [](DORCDeviceImpl &d) { return d.stopTalk(3); }, "DORC_StopTalk", {}, "", "stop talk err "},
        {"talk data", [](DORCDeviceImpl &d) { return d.sendTalkData(3, talk, 9); }, "DORC_SendTalkData", {9},
         "pcm-bytes", "send talk data err "},
    };
    Device d = connected();
    // Taken right after connecting, while the last connection opened is still the command
    // connection.
    void *command = lastHandle();
    for (const CommandRow &row : rows) {
        SCOPED_TRACE(row.name);
        // Keeps the expected count at one call per row, whatever earlier rows or the connecting
        // recorded.
        dorc_control::clearCalls();
        EXPECT_EQ(row.call(*d), KRET_OK);
        const auto calls = dorc_control::calls(row.function);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].handle, command);
        EXPECT_EQ(calls[0].ints, row.ints);
        EXPECT_EQ(calls[0].data, row.data);
        dorc_control::pushResult(row.function, 107);
        EXPECT_EQ(row.call(*d), KRET_LIB_ERROR);
        EXPECT_TRUE(log.contains(QString("Error: (dodvipl) ") + row.errorText + "107"));
    }
    // Registered but never connected. The other device is still connected, so the answer depends
    // on the device's own command connection.
    Device idle = device();
    for (const CommandRow &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.call(*idle), KRET_NOT_CONNECTED);
    }
    // From here the released SDK decides the answer, even for the device that had been connected.
    sdk->release();
    for (const CommandRow &row : rows)
        EXPECT_EQ(row.call(*d), KRET_NOT_INIT);
}
