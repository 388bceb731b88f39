// The lines of a login that a host on the LAN may cause once per camera it
// makes up, as the station marks its thread for it: at an address where
// nothing answers, every layer's lines of such logins (the driver's, the
// camera protocol client's, the stream transport's) are written the first
// few times of their kind and then counted; logins not marked write theirs
// whole; and a marked login that logged in writes the lines of its loss
// whole.
#include "driver_fixture.h"
#include "udp_test_support.h"
#include "zd_log_by_kind.h"

namespace {

using namespace drivertest;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new camtest::KeysEnv);

// The kinds of line every login where nothing answers writes, by their text.
const char *const kKinds[] = {"(vkdvipl) connect [", "(vkdvipl) connect 127.0.0.1 err", "sservice_check_prev_close",
                              "status="};
// The lines of a session's loss.
const char *const kLoss[] = {"handshake time out", "sservice_check_prev_close", "status=5"};

// The latch's periods stand still: a latch closed stays closed for the whole
// test, however slow the machine, so a line latched in error is missed.
uint64_t g_heldTick = 0;
uint64_t heldTick()
{
    return g_heldTick;
}

class DriverLoginLines : public DriverTest
{
protected:
    DriverLoginLines()
    {
        zd_log_latch_reset();
        g_heldTick = zd_tick_ms();
        zd_log_latch_set_clock(heldTick);
    }
    ~DriverLoginLines() override
    {
        zd_log_latch_set_clock(nullptr);
        zd_log_latch_reset();
    }
    // Lines of the kind written whole (count lines aside).
    int whole(const char *kind) const
    {
        int n = 0;
        for (const QString &l : libraryLog.lines())
            n += l.contains(QLatin1String(kind)) && !l.contains(QLatin1String("more left out"));
        return n;
    }
    // A login at a port where nothing answers, marked or not.
    void loginWhereNothingAnswers(bool marked)
    {
        const QSharedPointer<VUKCDeviceImpl> d = device(udptest::free_udp_port());
        const ZdLoginByKind lines(marked);
        EXPECT_EQ(d->connect(1, 0), KRET_FAILED);
    }

    LogCapture libraryLog{true};
};

TEST_F(DriverLoginLines, MarkedLoginsWhereNothingAnswersWriteAFewLinesOfEachKind)
{
    for (int i = 0; i < 3 * ZD_LOG_LATCH_FIRST; ++i)
        loginWhereNothingAnswers(true);
    for (const char *kind : kKinds)
        EXPECT_EQ(whole(kind), ZD_LOG_LATCH_FIRST) << kind << "\n" << libraryLog.lines().join('\n').toStdString();
    EXPECT_EQ(zd_log_latch_login_by_kind(), 0);

    // Not marked: each line whole, the latches closed as they are.
    constexpr int kUnmarked = 3;
    for (int i = 0; i < kUnmarked; ++i)
        loginWhereNothingAnswers(false);
    for (const char *kind : kKinds)
        EXPECT_EQ(whole(kind), ZD_LOG_LATCH_FIRST + kUnmarked) << kind;

    // Marked, it logs in; its loss is written whole.
    Cam cam({"--silent-after-login"});
    ASSERT_TRUE(cam.ready());
    std::vector<int> before;
    for (const char *kind : kLoss)
        before.push_back(whole(kind));
    const QSharedPointer<VUKCDeviceImpl> d = device(cam.port());
    {
        const ZdLoginByKind lines(true);
        ASSERT_EQ(d->connect(5, 0), KRET_OK);
    }
    ASSERT_TRUE(waitFor([&] { return d->getConnectStatus() != KCS_CONNECTED; }, 30000));
    for (size_t i = 0; i < std::size(kLoss); ++i)
        EXPECT_TRUE(waitFor([&] { return whole(kLoss[i]) == before[i] + 1; }, 10000))
            << kLoss[i] << "\n" << libraryLog.lines().join('\n').toStdString();
}

} // namespace
