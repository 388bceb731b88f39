// A caller's media switch racing the switch-off that a newly connected stream
// gets on a thread of its own: whichever runs first, the caller's switch is
// what the camera was told last and what the slot does. Runs under
// ThreadSanitizer too.
#include <thread>

#include "dorc_fixture.h"

using namespace dorctest;

namespace {

// How the stream's report of 1 meets the caller: wholly delivered before the
// caller's switch, or still running on the library's thread.
enum class Meeting { AfterReport, DuringReport };

class DorcRace : public DorcTest {
public:
    // One round on a fresh device; returns the stream connection's handle.
    void *round(Meeting meeting, bool enable, KRetError &result)
    {
        Device d = connected();
        EXPECT_EQ(d->openStream(0, 0, 5000), KRET_OK);
        void *h = lastHandle();
        if (meeting == Meeting::AfterReport) {
            report(d, h, DOR_CONN_CONNECTED);
            result = d->enableMediaTransmit(0, 0, enable);
        } else {
            // The caller acts as soon as the report was applied, while the
            // library's thread is still starting the switch-off job.
            EXPECT_TRUE(dorc_control::injectConnectState(h, DOR_CONN_CONNECTED, key(d)));
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (d->getStreamStatus(0, 0) != KCS_CONNECTED && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            result = d->enableMediaTransmit(0, 0, enable);
        }
        if (enable && result == KRET_OK) {
            // Switched on, it stays on: a frame gets through.
            dor_video_frame_s f{};
            f.length = 4;
            EXPECT_TRUE(dorc_control::injectVideoFrame(h, f, "key!", key(d)));
            dorc_control::waitIdle();
            Frame frame;
            EXPECT_EQ(d->readFrame(0, 0, &frame.header, 2000), KRET_OK);
        }
        d.reset();
        dropDevices();
        return h;
    }
};

constexpr int kRounds = 40;

} // namespace

TEST_F(DorcRace, ACallersSwitchOnIsNeverUndone)
{
    for (Meeting meeting : {Meeting::AfterReport, Meeting::DuringReport})
        for (int i = 0; i < kRounds; ++i) {
            SCOPED_TRACE(i);
            KRetError result = KRET_FAILED;
            void *h = round(meeting, true, result);
            ASSERT_EQ(result, KRET_OK);
            const auto switches = switchesOf(h);
            ASSERT_FALSE(switches.empty());
            EXPECT_EQ(switches.back(), kOn) << "the camera was told last to send";
            EXPECT_LE(switches.size(), 2u) << "at most the switch-off before it";
        }
}

TEST_F(DorcRace, ACallersSwitchOffStaysOff)
{
    for (Meeting meeting : {Meeting::AfterReport, Meeting::DuringReport})
        for (int i = 0; i < kRounds; ++i) {
            SCOPED_TRACE(i);
            KRetError result = KRET_FAILED;
            void *h = round(meeting, false, result);
            // The slot is off already: the caller has nothing to do, the
            // switch-off job tells the camera.
            ASSERT_EQ(result, KRET_NOTHING_TO_DO);
            EXPECT_EQ(switchesOf(h), (std::vector<std::vector<long long>>{kOff}));
        }
}
