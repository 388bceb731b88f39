#pragma once
// Fixture of the session tests: the fake transport installed, log lines and
// connect-status callbacks captured, the library initialised.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_transport.h"
#include "utl_log.h"
#include "vukc_api.h"

namespace vukt {

struct StatusCall {
    void *session;
    int status;
    void *userdata;
};

class Capture {
public:
    // Never destroyed: transport threads may still log while the process ends.
    static Capture &instance()
    {
        static Capture *c = new Capture;
        return *c;
    }
    static void log(uint8_t, const char *text)
    {
        Capture &c = instance();
        std::lock_guard<std::mutex> g(c.lock_);
        c.lines_.push_back(text);
    }
    static void status(void *session, int st, void *userdata)
    {
        Capture &c = instance();
        std::lock_guard<std::mutex> g(c.lock_);
        c.calls_.push_back({session, st, userdata});
    }
    int count(const std::string &text)
    {
        std::lock_guard<std::mutex> g(lock_);
        int n = 0;
        for (auto &l : lines_)
            n += l.find(text) != std::string::npos;
        return n;
    }
    std::vector<StatusCall> calls()
    {
        std::lock_guard<std::mutex> g(lock_);
        return calls_;
    }
    void clear()
    {
        std::lock_guard<std::mutex> g(lock_);
        lines_.clear();
        calls_.clear();
    }

private:
    std::mutex lock_;
    std::vector<std::string> lines_;
    std::vector<StatusCall> calls_;
};

// Polls cond until it holds, for as long as a busy machine may need; it
// returns as soon as cond holds.
template <class F> bool eventually(F cond)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
}

inline vukc_param_s initRecord()
{
    vukc_param_s p{};
    p.role = VUK_ROLE_PC;
    p.conn_max_num = 4;
    p.connect_cb = Capture::status;
    p.log_cb = Capture::log;
    return p;
}

inline vukc_connect_param_s connectRecord(void *userdata = nullptr)
{
    vukc_connect_param_s p{};
    p.version = 0x00020001;
    std::strcpy(p.server_ip, "127.0.0.1");
    std::strcpy(p.username, "admin");
    std::strcpy(p.password, "secret");
    p.timeout = 1;
    p.userdata = userdata;
    return p;
}

class SessionTest : public ::testing::Test {
protected:
    FakeTransport &fake = FakeTransport::instance();
    Capture &cap = Capture::instance();

    void SetUp() override
    {
        fake.reset();
        fake.install();
        cap.clear();
        vukc_param_s p = initRecord();
        ASSERT_EQ(VUK_OK, vukc_init(&p));
    }
    void TearDown() override
    {
        vukc_release();
        fake.reset();
        utl_log_set_callback(nullptr);
    }

    // A connected session; the fake answers the login with status 1.
    void *connect(void *userdata = nullptr)
    {
        fake.answer = VUK_TRANSPORT_ST_LOGGED_IN;
        vukc_connect_param_s p = connectRecord(userdata);
        void *h = nullptr;
        EXPECT_EQ(VUK_OK, vukc_connect(&p, &h));
        EXPECT_NE(nullptr, h);
        return h;
    }
    // The transport handle of the newest connection.
    void *lastConn()
    {
        auto c = fake.connHandles();
        return c.empty() ? nullptr : c.back();
    }
};

} // namespace vukt
