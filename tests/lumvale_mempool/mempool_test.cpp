/*
 * Drives the memory pool through its public calls and judges it by its own accounts: chunk counts
 * in a block, the number of blocks, and used and total memory. The tests go from refused sizes and
 * a fixed pool to merging, growth up to the maximum, and random and threaded loads. Each one makes
 * its own pool and destroys it at the end, so no state passes between them.
 */
#include "mempool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

struct Counts { uint64_t free, alloc; };

// A failed query is reported but does not stop the caller, so the counts start at zero rather than
// undefined.
Counts chunks(MemoryPool *mp, _MP_Memory *mm)
{
    Counts c{};
    EXPECT_EQ(get_memory_info(mp, mm, &c.free, &c.alloc), 0);
    return c;
}

} // namespace

TEST(MemoryPool, RefusesBadSizes)
{
    // The first argument is the maximum, the second the block size; a maximum below one block
    // gives no pool.
    EXPECT_EQ(MemoryPoolInit(100, 1000), nullptr);
    MemoryPool *mp = MemoryPoolInit(1000, 1000);
    ASSERT_NE(mp, nullptr);
    // With maximum and block size equal there is nothing to grow into; 2500 and 1000 in a later
    // test give 1.
    EXPECT_EQ(mp->auto_extend, 0);
    EXPECT_EQ(MemoryPoolAlloc(mp, 0), nullptr);
    EXPECT_EQ(MemoryPoolAlloc(mp, 1000), nullptr); // the overhead does not fit
    EXPECT_EQ(MemoryPoolFree(mp, nullptr), 1);
    EXPECT_EQ(MemoryPoolFree(nullptr, mp), 1);
    EXPECT_EQ(MemoryPoolDestroy(mp), 0);
    EXPECT_EQ(MemoryPoolDestroy(nullptr), 1);
}

TEST(MemoryPool, FixedPoolNeverGrows)
{
    MemoryPool *mp = MemoryPoolInit(1000, 1000);
    std::vector<void *> got;
    // Ends only because a full fixed pool returns null: with overhead, fewer than ten chunks of
    // 100 fit into 1000 bytes.
    while (void *p = MemoryPoolAlloc(mp, 100))
        got.push_back(p);
    EXPECT_FALSE(got.empty());
    uint64_t blocks = 0;
    get_memory_list_count(mp, &blocks);
    EXPECT_EQ(blocks, 1u);
    EXPECT_LE(GetUsedMemory(mp), GetTotalMemory(mp));
    MemoryPoolDestroy(mp);
}

TEST(MemoryPool, FreeingMiddleThenFirstMergesInFrontOfThird)
{
    MemoryPool *mp = MemoryPoolInit(4096, 4096);
    // This pool cannot grow, so its first block holds every chunk of the test.
    _MP_Memory *mm = mp->mlist;
    void *a = MemoryPoolAlloc(mp, 100);
    void *b = MemoryPoolAlloc(mp, 100);
    void *c = MemoryPoolAlloc(mp, 100);
    ASSERT_TRUE(a && b && c);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_EQ(chunks(mp, mm).free, 1u); // the tail
    MemoryPoolFree(mp, b);
    // Both neighbours of b are still allocated, so b stays a chunk of its own beside the tail.
    EXPECT_EQ(chunks(mp, mm).free, 2u);
    MemoryPoolFree(mp, a);
    Counts n = chunks(mp, mm);
    EXPECT_EQ(n.free, 2u); // a+b merged, and the tail behind c
    EXPECT_EQ(n.alloc, 1u);
    // The merged run is reused from the block's start.
    void *d = MemoryPoolAlloc(mp, 200);
    // 200 bytes would not fit into a's old chunk alone, so getting a's address back proves the
    // merge.
    EXPECT_EQ(d, a);
    MemoryPoolFree(mp, c);
    MemoryPoolFree(mp, d);
    n = chunks(mp, mm);
    // Freeing c joins it to the tail, and freeing d then closes the gap to one chunk.
    EXPECT_EQ(n.free, 1u);
    EXPECT_EQ(GetUsedMemory(mp), 0u);
    EXPECT_EQ(GetProgMemory(mp), 0u);
    MemoryPoolDestroy(mp);
}

TEST(MemoryPool, GrowthStopsAtTheMaximum)
{
    // Blocks of 1000 up to 2500: the third block may only take the 500 left.
    MemoryPool *mp = MemoryPoolInit(2500, 1000);
    ASSERT_EQ(mp->auto_extend, 1);
    std::vector<void *> got;
    // 100 requests of 64 bytes ask for 6400, far above the maximum, so the later ones return null
    // and are skipped.
    for (int i = 0; i < 100; ++i)
        if (void *p = MemoryPoolAlloc(mp, 64))
            got.push_back(p);
    EXPECT_LE(GetTotalMemory(mp), 2500u);
    EXPECT_EQ(mp->total_mem_pool_size, GetTotalMemory(mp));
    uint64_t blocks = 0;
    get_memory_list_count(mp, &blocks);
    EXPECT_EQ(blocks, 3u);
    for (void *p : got)
        EXPECT_EQ(MemoryPoolFree(mp, p), 0);
    EXPECT_EQ(GetUsedMemory(mp), 0u);
    MemoryPoolDestroy(mp);
}

TEST(MemoryPool, RandomUseKeepsAccountsAndContents)
{
    MemoryPool *mp = MemoryPoolInit(1 << 20, 1 << 16);
    std::mt19937 rng(7);
    std::vector<std::pair<unsigned char *, size_t>> live;
    for (int i = 0; i < 5000; ++i) {
        if (live.empty() || rng() % 3) {
            size_t n = 1 + rng() % 700;
            auto *p = static_cast<unsigned char *>(MemoryPoolAlloc(mp, n));
            if (!p)
                continue;
            // The fill byte comes from the size, so no copy is needed to check it: 300 bytes are
            // filled with 44.
            std::memset(p, int(n & 0xff), n);
            live.emplace_back(p, n);
        } else {
            size_t k = rng() % live.size();
            auto [p, n] = live[k];
            // A chunk overlapping another live one would normally have overwritten part of this
            // pattern.
            for (size_t j = 0; j < n; ++j)
                ASSERT_EQ(p[j], (unsigned char)(n & 0xff));
            MemoryPoolFree(mp, p);
            live.erase(live.begin() + long(k));
        }
        ASSERT_LE(GetTotalMemory(mp), uint64_t(1) << 20);
    }
    for (auto &e : live)
        MemoryPoolFree(mp, e.first);
    EXPECT_EQ(GetUsedMemory(mp), 0u);
    MemoryPoolClear(mp);
    EXPECT_EQ(GetUsedMemory(mp), 0u);
    MemoryPoolDestroy(mp);
}

TEST(MemoryPool, ConcurrentAllocAndFree)
{
    // At most 4 x 20 chunks of up to 500 bytes live at once, 40,000 bytes before overhead, against
    // a block of 262,144.
    MemoryPool *mp = MemoryPoolInit(1 << 20, 1 << 18);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([mp, t] {
            std::mt19937 rng(t);
            std::vector<void *> mine;
            for (int i = 0; i < 2000; ++i) {
                if (mine.size() < 20 && rng() % 2) {
                    if (void *p = MemoryPoolAlloc(mp, 1 + rng() % 500))
                        mine.push_back(p);
                } else if (!mine.empty()) {
                    // A thread frees only pointers it got itself, so the threads meet only inside
                    // the pool.
                    MemoryPoolFree(mp, mine.back());
                    mine.pop_back();
                }
            }
            for (void *p : mine)
                MemoryPoolFree(mp, p);
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(GetUsedMemory(mp), 0u);
    MemoryPoolDestroy(mp);
}
