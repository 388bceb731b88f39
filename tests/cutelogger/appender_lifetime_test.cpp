// Appenders removed or destroyed while other threads write records.
#include "AbstractAppender.h"
#include "Logger.h"
#include "MemoryAppender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Holds the writer inside append until the test lets it go, and notes whether
// the removal had already returned by then.
class GatedAppender : public AbstractAppender
{
public:
    std::mutex m;
    std::condition_variable cv;
    bool entered = false;
    bool released = false;
    std::atomic<bool> removalReturned{false};
    bool removalReturnedWhileWriting = false;

    ~GatedAppender() override { cuteLoggerInstance()->removeAppender(this); }

protected:
    void append(const QDateTime &, Logger::LogLevel, const char *, int, const char *, const QString &,
                const QString &) override
    {
        std::unique_lock<std::mutex> l(m);
        entered = true;
        cv.notify_all();
        // A removal that does not wait returns well inside this time.
        cv.wait_for(l, std::chrono::milliseconds(300), [this] { return removalReturned.load(); });
        removalReturnedWhileWriting = removalReturned.load();
        cv.wait(l, [this] { return released; });
    }
};

} // namespace

TEST(AppenderLifetime, RemovalWaitsForTheRecordBeingWritten)
{
    Logger logger;
    GatedAppender gated;
    logger.registerAppender(&gated);

    std::thread writer([&] { logger.write(Logger::Info, "x.cpp", 1, "f", nullptr, QStringLiteral("m")); });
    {
        std::unique_lock<std::mutex> l(gated.m);
        ASSERT_TRUE(gated.cv.wait_for(l, std::chrono::seconds(10), [&] { return gated.entered; }));
    }
    std::thread remover([&] {
        logger.removeAppender(&gated);
        gated.removalReturned = true;
        std::lock_guard<std::mutex> l(gated.m);
        gated.cv.notify_all();
    });
    {
        // Let the writer finish once it has looked for an early return.
        std::unique_lock<std::mutex> l(gated.m);
        gated.released = true;
        gated.cv.notify_all();
    }
    writer.join();
    remover.join();
    EXPECT_FALSE(gated.removalReturnedWhileWriting);
    EXPECT_TRUE(gated.removalReturned);
}

TEST(AppenderLifetime, AppenderDestroyedWhileOthersLog)
{
    // Several threads log through the process-wide logger while appenders
    // come and go; a destroyed appender must never receive a record.
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t)
        writers.emplace_back([&stop, t] {
            while (!stop)
                LOG_CINFO("kevrin")("(t) writer %d", t);
        });
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    int rounds = 0;
    while (Clock::now() < deadline && rounds < 3000) {
        auto appender = std::make_unique<MemoryAppender>();
        cuteLogger->registerCategoryAppender(QStringLiteral("kevrin"), appender.get());
        if (rounds % 2)
            cuteLogger->registerAppender(appender.get());
        appender.reset();
        ++rounds;
    }
    stop = true;
    for (std::thread &w : writers)
        w.join();
    EXPECT_GT(rounds, 0);
}

TEST(AppenderLifetime, AnAppenderMayLogAndRemoveItselfWhileWriting)
{
    // A removal from inside append must not wait for the record that the same
    // thread is writing; nor must a record that append itself logs.
    class SelfRemoving : public AbstractAppender
    {
    public:
        int seen = 0;
        ~SelfRemoving() override { cuteLoggerInstance()->removeAppender(this); }

    protected:
        void append(const QDateTime &, Logger::LogLevel, const char *, int, const char *, const QString &,
                    const QString &) override
        {
            ++seen;
            cuteLoggerInstance()->write(Logger::Info, "x.cpp", 1, "f", "selfrm-other", QStringLiteral("nested"));
            cuteLoggerInstance()->removeAppender(this);
        }
    } a;
    cuteLogger->registerCategoryAppender(QStringLiteral("selfrm"), &a);
    std::thread t([] { cuteLoggerInstance()->write(Logger::Info, "x.cpp", 1, "f", "selfrm", QStringLiteral("m")); });
    t.join();
    EXPECT_EQ(a.seen, 1);
}
