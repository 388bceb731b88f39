/*
 * Covers the small system helpers: logging through a callback, address texts, clocks and timed
 * waits, the budgeted allocator, the linked list and the read/write lock. The log callback, the
 * tick source and the memory settings are shared by the whole process, so the tests that change
 * them set them back before they end. The log tests collect their output in g_lines through
 * capture and clear it first.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

#include "lumv_log.h"
#include "rwlock.h"
#include "ssystem.h"
#include "ssystem_list.h"
#include "ssystem_mem.h"
#include "zd_tick.h"

namespace {

std::vector<std::pair<int, std::string>> g_lines;

// Copies the text, so the lines can be checked after the callback has returned. There is no lock,
// so logging must stay on one thread.
void capture(lumv_log_level_e level, const char *text)
{
    g_lines.emplace_back(level, text);
}

TEST(LumvLog, NoCallbackGivesMinusOne)
{
    lumv_log_set_callback(nullptr);
    EXPECT_EQ(lumv_log(LUMV_LOG_LEVEL_ERROR, "a.c", "f", 1, "x"), -1);
}

TEST(LumvLog, LineCarriesTimeFileFunctionAndLine)
{
    g_lines.clear();
    lumv_log_set_callback(capture);
    lumv_log_set_level(LUMV_LOG_LEVEL_ERROR); // no filter: verbose still arrives
    // Slash and backslash both separate directories, even mixed in one path; only the part after
    // the last one is printed.
    EXPECT_EQ(lumv_log(LUMV_LOG_LEVEL_VERBOSE, "C:\\src\\dir/part\\kcp.c", "sendit", 42, "n=%d %s", 7, "ok"), 0);
    EXPECT_EQ(lumv_log(LUMV_LOG_LEVEL_WARN, "/src/udp/udp.c", "f", 1, "x"), 0);
    EXPECT_EQ(lumv_log(LUMV_LOG_LEVEL_INFO, "plain.c", "g", 2, "y"), 0);
    ASSERT_EQ(g_lines.size(), 3u);
    EXPECT_EQ(g_lines[0].first, LUMV_LOG_LEVEL_VERBOSE);
    // "[YYYYMMDD_hhmmss.uuuuuu] [file:function:line] message"
    const std::string &l0 = g_lines[0].second;
    // The time in brackets takes 24 characters, then a space and the opening bracket make 26. The
    // rest, from kcp.c to ok, is 23.
    ASSERT_EQ(l0.size(), 26u + 23u);
    for (size_t i : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 10u, 11u, 12u, 13u, 14u, 15u, 17u, 18u, 19u, 20u, 21u, 22u})
        EXPECT_TRUE(isdigit((unsigned char)l0[i])) << l0;
    EXPECT_EQ(l0.substr(0, 1) + l0[9] + l0[16] + l0.substr(23, 3), "[_.] [") << l0;
    EXPECT_EQ(l0.substr(26), "kcp.c:sendit:42] n=7 ok") << l0;
    EXPECT_NE(g_lines[1].second.find("[udp.c:f:1] x"), std::string::npos);
    EXPECT_NE(g_lines[2].second.find("[plain.c:g:2] y"), std::string::npos);
    lumv_log_set_callback(nullptr);
}

TEST(LumvLog, LongMessageIsCutAndEndsWithNewline)
{
    g_lines.clear();
    lumv_log_set_callback(capture);
    std::string big(5000, 'm');
    lumv_log(LUMV_LOG_LEVEL_INFO, "x.c", "f", 1, "%s", big.c_str());
    ASSERT_EQ(g_lines.size(), 1u);
    // The time and place at the front count towards the limit too, and the last character kept
    // gives way to the newline.
    EXPECT_EQ(g_lines[0].second.size(), 4095u);
    EXPECT_EQ(g_lines[0].second[4094], '\n');
    // A message that fits is not touched.
    g_lines.clear();
    std::string mid(1000, 'm');
    lumv_log(LUMV_LOG_LEVEL_INFO, "x.c", "f", 1, "%s", mid.c_str());
    EXPECT_EQ(g_lines[0].second.back(), 'm');
    lumv_log_set_callback(nullptr);
}

TEST(SSystem, InetTexts)
{
    char out[32];
    memset(out, 'z', sizeof out);
    // The first number of the address sits in the lowest byte, so this is 192.168.1.10.
    uint32_t a = 192u | 168u << 8 | 1u << 16 | 10u << 24;
    EXPECT_EQ(system_inet_ntop(a, out, sizeof out), 0);
    EXPECT_STREQ(out, "192.168.001.010");
    char tiny[8];
    EXPECT_EQ(system_inet_ntop(a, tiny, sizeof tiny), 0);
    // Eight bytes hold seven characters and the terminator; the text is cut there and the call
    // still returns 0.
    EXPECT_STREQ(tiny, "192.168");
    EXPECT_EQ(system_inet_ntop(a, nullptr, 10), -1);

    // Leading zeros don't mean octal: 010 is ten, not eight. Missing parts are left zero at the
    // end, so 10.2 is 10.2.0.0. Text without a number gives 0, yet the call still reports success.
    struct {
        const char *text;
        uint32_t want;
    } cases[] = {
        {"192.168.1.10", a},
        {"10.0.0.1", 10u | 1u << 24},
        {"192.168.001.010", a},
        {"10.2", 10u | 2u << 8},
        {"junk", 0},
    };
    for (auto &c : cases) {
        // The odd starting value shows that the result is written even for junk.
        uint32_t got = 0xdeadbeef;
        EXPECT_EQ(system_inet_pton(c.text, &got), 0);
        EXPECT_EQ(got, c.want) << c.text;
    }
    EXPECT_EQ(system_inet_pton(nullptr, &a), -1);
}

uint64_t g_fake = 5000;
uint64_t fakeTick()
{
    return g_fake;
}

TEST(SSystem, ClocksAndSleep)
{
    zd_set_tick_source(fakeTick);
    EXPECT_EQ(system_get_cur_msec_timestamp(), 5000u);
    // Back to the real clock; with the fixed tick the elapsed time measured below would stay zero.
    zd_set_tick_source(nullptr);

    uint64_t n0 = system_get_cur_nsec_timestamp();
    uint64_t t0 = system_get_cur_msec_timestamp();
    EXPECT_EQ(system_select_sleep(0, 30), 0);
    // 29 instead of 30, because both readings are cut to whole milliseconds.
    EXPECT_GE(system_get_cur_msec_timestamp() - t0, 29u);
    EXPECT_GE(system_get_cur_nsec_timestamp() - n0, 29000000u);
}

TEST(SSystem, TimedWaitDeadlineIsMonotonic)
{
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t c;
    // The condition must wait on the same monotonic clock the deadline is taken from. A default
    // one uses the real-time clock, on which such a deadline would normally be long past and the
    // wait would end at once.
    ASSERT_EQ(system_cond_init(&c), 0);
    // 1500 always carries into the seconds; 20 does so only when the current second is nearly
    // over.
    for (int ms : {20, 1500}) {
        struct timespec ts, now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        ASSERT_EQ(get_timespec_timeout_time(&ts, ms), 0);
        // pthread_cond_timedwait rejects a nanosecond part of a full second or more.
        EXPECT_LT(ts.tv_nsec, 1000000000L);
        int64_t diff = (int64_t)(ts.tv_sec - now.tv_sec) * 1000 + (ts.tv_nsec - now.tv_nsec) / 1000000;
        // Never early; late only by what a busy machine adds between the two
        // clock reads, far below a second's carry gone wrong.
        EXPECT_GE(diff, ms - 1);
        EXPECT_LE(diff, ms + 500);
    }
    struct timespec ts;
    get_timespec_timeout_time(&ts, 20);
    uint64_t t0 = system_get_cur_msec_timestamp();
    pthread_mutex_lock(&m);
    EXPECT_EQ(pthread_cond_timedwait(&c, &m, &ts), ETIMEDOUT);
    pthread_mutex_unlock(&m);
    uint64_t waited = system_get_cur_msec_timestamp() - t0;
    EXPECT_GE(waited, 19u);
    EXPECT_LT(waited, 5000u);
    pthread_cond_destroy(&c);
    EXPECT_EQ(get_timespec_timeout_time(nullptr, 1), -1);
}

TEST(SSystemMem, DefaultBudgetAndPool)
{
    EXPECT_EQ(ssystem_get_channel_memlen(), 1048576u);
    streams_service_memory_info info{};
    EXPECT_EQ(ssystem_get_meminfo(nullptr), -1);
    EXPECT_EQ(ssystem_get_meminfo(&info), 0);
    EXPECT_EQ(info.max_mem_size, 0u);

    ss_streams_system_param p{};
    // With the pool off, this size is used directly as the channel length.
    p.connect_mem_size = 65536;
    EXPECT_EQ(ssystem_set_meminfo(&p), 0);
    EXPECT_EQ(ssystem_get_channel_memlen(), 65536u);

    void *heapBefore = ssystem_malloc(100); // taken before the pool is on

    p.openmempool = 1;
    p.max_mem_size = 4u << 20;
    p.allmax_connect_counts = 10;
    p.max_videostreams_counts = 5;
    ASSERT_EQ(ssystem_set_meminfo(&p), 0);
    EXPECT_EQ(ssystem_get_max_connect_counts(), 10);
    // With the pool on, the length is derived instead: 4194304 - 131072 - 327680 leaves 3735552,
    // and a fifth of that, rounded down, is 747110.
    EXPECT_EQ(ssystem_get_channel_memlen(), ((4u << 20) - 131072u - 10u * 32768u) / 5u);

    void *a = ssystem_malloc(1000);
    ASSERT_NE(a, nullptr);
    memset(a, 1, 1000);
    ASSERT_EQ(ssystem_get_meminfo(&info), 0);
    EXPECT_EQ(info.openmempool, 1);
    EXPECT_GE(info.used_mem_data_size, 1000u);
    // The larger figure also counts the pool's overhead for each chunk.
    EXPECT_GT(info.used_mem_size, info.used_mem_data_size);
    EXPECT_GE(info.max_malloc_mem_size, (4u << 20) - 4096u);
    // The pool is fixed: a request beyond it fails.
    EXPECT_EQ(ssystem_malloc(8u << 20), nullptr);

    EXPECT_EQ(ssystem_free_mempool(), -1); // still in use
    ssystem_free(a);
    ssystem_free(heapBefore); // back to the heap, not the pool
    ssystem_free(nullptr);
    // Works now that nothing is in use; a second call finds no pool and still returns 0.
    EXPECT_EQ(ssystem_free_mempool(), 0);
    EXPECT_EQ(ssystem_free_mempool(), 0);

    // A pool that cannot be made stores nothing.
    ss_streams_system_param bad{};
    bad.openmempool = 1;
    bad.max_mem_size = 0;
    bad.connect_mem_size = 1;
    // The settings are refused as a whole, so connect_mem_size keeps 65536 instead of taking the
    // 1.
    EXPECT_EQ(ssystem_set_meminfo(&bad), -1);
    EXPECT_EQ(ssystem_get_meminfo(&info), 0);
    EXPECT_EQ(info.connect_mem_size, p.connect_mem_size);

    // All-zero settings bring the default length back for whatever runs next.
    ss_streams_system_param none{};
    EXPECT_EQ(ssystem_set_meminfo(&none), 0);
    EXPECT_EQ(ssystem_get_channel_memlen(), 1048576u);
}

int isValue(list_node *n, void *data)
{
    return *static_cast<int *>(n->data) == *static_cast<int *>(data);
}

std::vector<int> values(list_node *l)
{
    std::vector<int> v;
    for (; l; l = l->next)
        v.push_back(*static_cast<int *>(l->data));
    return v;
}

TEST(SList, InsertFindRemove)
{
    int v[6] = {0, 1, 2, 3, 4, 5};
    list_node *l = list_insert_end(nullptr, &v[1]);
    ASSERT_NE(l, nullptr);
    list_insert_end(l, &v[3]);
    list_node *n3 = list_find_by_data(l, &v[3]);
    // Goes between 1 and 3, directly behind the node passed in.
    list_insert_after(l, &v[2]);
    // The head changes here, so the returned pointer must replace l.
    l = list_insert_beginning(l, &v[0]);
    list_insert_end(l, &v[4]);
    EXPECT_EQ(values(l), (std::vector<int>{0, 1, 2, 3, 4}));

    // A separate variable, so isValue has to match by content rather than by address.
    int want = 2;
    EXPECT_EQ(*static_cast<int *>(list_find(l, isValue, &want)->data), 2);
    want = 9;
    EXPECT_EQ(list_find(l, isValue, &want), nullptr);
    EXPECT_EQ(list_find_node(l, n3), n3);

    list_node *stranger = list_create(&v[5]);
    list_remove(&l, stranger); // not in the list: nothing happens
    EXPECT_EQ(values(l).size(), 5u);
    list_destroy(&stranger);

    // Takes 3 out of the middle, then the head 0, which is why l is passed by address. The 5 is
    // not in the list and changes nothing.
    list_remove(&l, n3);
    list_remove_by_data(&l, &v[0]);
    list_remove_by_data(&l, &v[5]);
    EXPECT_EQ(values(l), (std::vector<int>{1, 2, 4}));
    list_destroy(&l);
    EXPECT_EQ(l, nullptr);
}

TEST(RwLock, WritersExcludeEachOtherAndReaders)
{
    rwlock_t lock;
    rw_lock_create(&lock);
    rw_lock_create(nullptr);
    rw_read_lock(nullptr);
    long counter = 0;
    long mirror = 0;
    std::atomic<bool> bad{false};
    std::vector<std::thread> ts;
    for (int w = 0; w < 3; ++w)
        ts.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                rw_write_lock(&lock);
                // Both plain counters change under one write lock, so a reader that sees them
                // differ has overlapped with a writer.
                ++counter;
                ++mirror;
                rw_write_unlock(&lock);
            }
        });
    for (int r = 0; r < 3; ++r)
        ts.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                rw_read_lock(&lock);
                // The second lock must succeed even if a writer began to wait after the first, or
                // both would wait forever.
                rw_read_lock(&lock); // readers may nest
                if (counter != mirror)
                    bad.store(true);
                rw_read_unlock(&lock);
                rw_read_unlock(&lock);
            }
        });
    for (auto &t : ts)
        t.join();
    EXPECT_FALSE(bad.load());
    // 3 x 2000 additions; overlapping writers could lose some.
    EXPECT_EQ(counter, 6000);
    EXPECT_EQ(lock.read, 0u);
    EXPECT_EQ(lock.write, 0u);
    rw_lock_delete(&lock);
}

} // namespace
