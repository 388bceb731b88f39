// Ending a transfer: from another thread, by the caller's progress function,
// and never the transfer of another object.
#include "OTABase.h"
#include "UpdateServerFixture.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace sulmotest;

namespace {

// An OTABase whose progress function records what arrived and can refuse to go on.
class Probe : public OTABase
{
public:
    // Written on the transfer's thread and read by the test's thread, hence atomic.
    std::atomic<double> received{0};
    std::atomic<bool> refuse{false};

    static int progress(void *client, double, double dlnow, double, double)
    {
        // The void pointer is taken back to OTABase first and only then cast down to Probe;
        // casting straight to Probe would be right only if both share one address.
        auto *self = static_cast<Probe *>(static_cast<OTABase *>(client));
        self->received.store(dlnow);
        // Refuses only once bytes have arrived, so the transfer is stopped in the middle and not
        // during connection setup.
        return self->refuse.load() && dlnow > 0 ? 1 : 0;
    }

    std::future<bool> start(const QString &url, const QString &file)
    {
        // launch::async forces a thread of its own; a deferred call would not start before get().
        // The future's destructor waits for the download, so the Probe must be declared before the
        // future and outlive it.
        return std::async(std::launch::async, [this, url, file] {
            return curlDownloadFile(url, file, 5, 0, reinterpret_cast<void *>(&Probe::progress));
        });
    }
};

// Sleeps between checks without running an event loop, so `done` must depend on something another
// thread changes, such as `received`.
bool waitFor(const std::function<bool()> &done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    return true;
}

class Abort : public UpdateServerFixture
{
protected:
    void SetUp() override
    {
        UpdateServerFixture::SetUp();
        VsftpdPeer::Options slow;
        // At 50000 bytes per second big.bin (2 MiB) needs about 42 s and small.bin about 3 s, so
        // an early end of big.bin can only come from the abort.
        slow.maxRateBytes = 50000;
        ASSERT_NO_FATAL_FAILURE(startServer(slow));
        ASSERT_TRUE(m_server->put("tools/big.bin", QByteArray(2 << 20, 'b')));
        ASSERT_TRUE(m_server->put("tools/small.bin", QByteArray(150000, 's')));
        writeLogins(m_server->port());
    }

    QString url(const char *name) const
    {
        return QString("ftp://127.0.0.1:%1/tools/%2").arg(m_server->port()).arg(name);
    }
};

TEST_F(Abort, FromAnotherThreadEndsAThrottledTransferWithinTwoSeconds)
{
    Probe probe;
    auto result = probe.start(url("big.bin"), path("big.bin"));
    // Waits for the first bytes, so that the abort meets a running transfer; the idle case has its
    // own test.
    ASSERT_TRUE(waitFor([&] { return probe.received.load() > 0; }, 20000));

    QElapsedTimer clock;
    clock.start();
    probe.abortDownload();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_LT(clock.elapsed(), 2500);
    EXPECT_FALSE(result.get());
    // 42 is libcurl's code for a transfer aborted by a callback.
    EXPECT_TRUE(logged("curl easy perform err 42"));
    EXPECT_FALSE(QFile::exists(path("big.bin")));
}

TEST_F(Abort, WhileIdleSparesTheNextDownload)
{
    Probe probe;
    // An abort with nothing running must not be remembered, or the download that follows would end
    // at once.
    probe.abortDownload();
    EXPECT_TRUE(probe.start(url("small.bin"), path("small.bin")).get());
    EXPECT_EQ(readFile(path("small.bin")), QByteArray(150000, 's'));
}

TEST_F(Abort, OneOfTwoObjectsOnTwoThreadsLeavesTheOther)
{
    Probe stopped, spared;
    auto stoppedResult = stopped.start(url("big.bin"), path("big.bin"));
    auto sparedResult = spared.start(url("small.bin"), path("small.bin"));
    // Both transfers must be under way before one is stopped, otherwise the test would not show
    // that the abort keeps to its own object.
    ASSERT_TRUE(waitFor([&] { return stopped.received.load() > 0 && spared.received.load() > 0; }, 20000));

    stopped.abortDownload();
    EXPECT_FALSE(stoppedResult.get());
    EXPECT_TRUE(sparedResult.get());
    EXPECT_EQ(readFile(path("small.bin")), QByteArray(150000, 's'));
}

TEST_F(Abort, NonZeroFromTheProgressFunctionEndsTheTransfer)
{
    Probe probe;
    probe.refuse.store(true);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(probe.start(url("big.bin"), path("big.bin")).get());
    // Far below the 42 s the whole file would take, so finishing in time means the refusal took
    // effect.
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_TRUE(logged("curl easy perform err 42"));
}

} // namespace
