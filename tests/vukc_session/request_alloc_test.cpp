// A request in steady state allocates nothing: records are pooled, the
// header lives on the caller's stack and the payload is not copied.
#include <cstdlib>
#include <new>

#include "session_env.h"
#include "vukc_request_engine.h"

namespace {
thread_local bool t_counting = false;
thread_local int t_allocations = 0;
} // namespace

void *operator new(std::size_t n)
{
    if (t_counting)
        ++t_allocations;
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}

// The replacement pair hands memory to and from malloc by design.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

using namespace vukt;

TEST_F(SessionTest, SteadyRequestsAllocateNothing)
{
    void *h = connect();
    fake.echo = true;
    uint8_t req[200];
    for (size_t i = 0; i < sizeof req; ++i)
        req[i] = uint8_t(i);
    uint8_t rsp[256];
    uint32_t len = sizeof rsp;
    // Warm-up: the pools reach their size.
    ASSERT_EQ(VUK_OK, _vukc_send_req_recv_rsp(h, 1, 0x10121008, 0, 0, req, sizeof req, 1000, rsp, &len));
    t_allocations = 0;
    t_counting = true;
    int bad = 0;
    for (int i = 0; i < 100; ++i) {
        len = sizeof rsp;
        bad += _vukc_send_req_recv_rsp(h, 1, 0x10121008, 0, uint32_t(i), req, sizeof req, 1000, rsp, &len) != VUK_OK;
        bad += len != sizeof req || std::memcmp(rsp, req, len) != 0;
    }
    t_counting = false;
    EXPECT_EQ(0, bad);
    EXPECT_EQ(0, t_allocations);

    // The count does see allocations.
    void *(*volatile alloc)(std::size_t) = static_cast<void *(*)(std::size_t)>(&::operator new);
    t_counting = true;
    void *probe = alloc(16);
    t_counting = false;
    ::operator delete(probe);
    EXPECT_EQ(1, t_allocations);
}
