// The ring buffer against a plain queue model, over random operations.
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

#include "ring_buffer.h"
#include "ring_buffer_impl.h"

namespace {

// Holds the expected bytes and also the raw counters the buffer should show. The tests compare
// those counters directly, so the model has to move and reset them exactly as the buffer does.
struct Model {
    std::deque<uint8_t> bytes;
    uint32_t in = 0;
    uint32_t out = 0;
    uint32_t capacity = 0;

    // Takes n bytes off the front. n must not exceed bytes.size(), since erasing past the end is
    // undefined; both callers clamp it first.
    void consumed(uint32_t n)
    {
        bytes.erase(bytes.begin(), bytes.begin() + n);
        out += n;
        // An emptied queue puts both counters back to 0. This also holds for n = 0 on an empty
        // queue: counters standing at 0xFFFFFF80 drop to 0 although no byte moved.
        if (in == out)
            in = out = 0;
    }
};

// A failed ASSERT leaves only this helper, not the test that called it, so the caller has to look
// at HasFatalFailure() afterwards.
void expectSame(const ring_buffer *rb, const Model &m)
{
    ASSERT_EQ(ring_buffer_len(rb), m.bytes.size());
    ASSERT_EQ(ring_buffer_space(rb), m.capacity - m.bytes.size());
    ASSERT_EQ(rb->in, m.in);
    ASSERT_EQ(rb->out, m.out);
}

struct RandomCase {
    // The size asked for; the model uses the capacity the buffer reports, which may be larger (3
    // becomes 4).
    uint32_t size;
    uint32_t startCounter; // both counters start here, to cross 2^32
    unsigned seed;
    int steps;
};

class RingBufferRandom : public ::testing::TestWithParam<RandomCase> {};

TEST_P(RingBufferRandom, MatchesQueueModel)
{
    const RandomCase c = GetParam();
    ring_buffer *rb = ring_buffer_create(c.size);
    ASSERT_NE(rb, nullptr);
    Model m;
    m.capacity = ring_buffer_capacity(rb);
    // Equal counters mean an empty buffer at whatever value they stand, so the run can begin just
    // below 2^32 without gigabytes being written first. Once the queue runs empty or is reset, the
    // counters go on from 0.
    rb->in = rb->out = c.startCounter;
    m.in = m.out = c.startCounter;

    std::mt19937 rng(c.seed);
    // Requests reach beyond the capacity, so short puts and gets occur as well: a capacity of 64
    // gives lengths from 0 to 97.
    const uint32_t maxChunk = m.capacity + m.capacity / 2 + 1;
    std::uniform_int_distribution<uint32_t> chunk(0, maxChunk);
    std::vector<uint8_t> buf(maxChunk + 1);
    for (int step = 0; step < c.steps; ++step) {
        const uint32_t n = chunk(rng);
        switch (rng() % 6) {
        case 0:
        case 1: { // put
            for (uint32_t i = 0; i < n; ++i)
                buf[i] = uint8_t(rng());
            // A put takes what fits and returns that count; the rest of the n bytes is dropped,
            // not queued.
            const uint32_t want = std::min<uint32_t>(n, m.capacity - uint32_t(m.bytes.size()));
            ASSERT_EQ(ring_buffer_put(rb, buf.data(), n), want);
            m.bytes.insert(m.bytes.end(), buf.begin(), buf.begin() + want);
            // Wraps modulo 2^32 like the buffer's own counter: 0xFFFFFF80 plus 128 is 0.
            m.in += want;
            break;
        }
        case 2: { // get
            const uint32_t want = std::min<uint32_t>(n, uint32_t(m.bytes.size()));
            ASSERT_EQ(ring_buffer_get(rb, buf.data(), n), want);
            for (uint32_t i = 0; i < want; ++i)
                ASSERT_EQ(buf[i], m.bytes[i]) << "byte " << i << " step " << step;
            if (n) // a get of nothing is refused and changes nothing
                m.consumed(want);
            break;
        }
        case 3: { // peek: two spans that together are the front of the queue
            uint8_t *first = nullptr, *second = nullptr;
            // Preset to non-zero, so a second length of 0 has to come from the call itself.
            uint32_t firstLen = 99, secondLen = 99;
            const uint32_t got = ring_buffer_peek(rb, n, &first, &firstLen, &second, &secondLen);
            if (n == 0) {
                ASSERT_EQ(got, 0u);
                break;
            }
            const uint32_t want = std::min<uint32_t>(n, uint32_t(m.bytes.size()));
            ASSERT_EQ(got, want);
            ASSERT_EQ(firstLen + secondLen, want);
            // The second span exists only when the data runs past the end of the storage, so it
            // must begin at the storage's first byte. With 64 bytes of storage, 10 bytes queued
            // from position 60 come as 4 and 6.
            ASSERT_TRUE(secondLen == 0 || second == rb->data);
            // The model is left alone here, so the comparison after the switch also proves that a
            // peek consumes nothing.
            for (uint32_t i = 0; i < want; ++i)
                ASSERT_EQ(i < firstLen ? first[i] : second[i - firstLen], m.bytes[i]);
            break;
        }
        case 4: { // skip within the used bytes
            // The + 1 lets k reach the full length and so empty the queue: with 10 bytes queued, n
            // = 25 skips 25 % 11 = 3, and n = 21 skips all 10.
            const uint32_t k = m.bytes.empty() ? 0 : n % (uint32_t(m.bytes.size()) + 1);
            ring_buffer_skip(rb, k);
            m.consumed(k);
            break;
        }
        case 5:
            // Roughly one step in 48 resets, which leaves the queue time to fill up in between.
            if (rng() % 8 == 0) {
                ring_buffer_reset(rb);
                m.bytes.clear();
                m.in = m.out = 0;
            }
            break;
        }
        expectSame(rb, m);
        if (HasFatalFailure())
            break;
    }
    ring_buffer_free(rb);
}

INSTANTIATE_TEST_SUITE_P(Sequences, RingBufferRandom,
                         ::testing::Values(RandomCase{2, 0, 1, 4000}, RandomCase{3, 0, 2, 4000},
                                           RandomCase{64, 0, 3, 6000}, RandomCase{100, 0xFFFFFF80u, 4, 6000},
                                           RandomCase{4096, 0xFFFFF000u, 5, 3000},
                                           RandomCase{1, 0xFFFFFFFFu, 6, 2000},
                                           RandomCase{256, 0x7FFFFFF0u, 7, 6000}),
                         [](const ::testing::TestParamInfo<RandomCase> &info) {
                             // Test names may hold only letters, digits and underscores and must
                             // differ from each other; the third case becomes size64_from0_seed3.
                             return "size" + std::to_string(info.param.size) + "_from" +
                                    std::to_string(info.param.startCounter) + "_seed" +
                                    std::to_string(info.param.seed);
                         });

TEST(RingBuffer, CountersWrapWithoutLosingBytes)
{
    ring_buffer *rb = ring_buffer_create(64);
    // 64 below 2^32. The first put takes in to 0xFFFFFFE8, the get takes out to 0xFFFFFFDE, and
    // the second put takes in past the limit to 30. The unsigned difference 30 - 0xFFFFFFDE is
    // still 64.
    rb->in = rb->out = 0xFFFFFFC0u;
    std::vector<uint8_t> src(100), dst(100);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = uint8_t(i * 3 + 1);
    ASSERT_EQ(ring_buffer_put(rb, src.data(), 40), 40u);
    ASSERT_EQ(ring_buffer_get(rb, dst.data(), 30), 30u);
    ASSERT_EQ(ring_buffer_put(rb, src.data() + 40, 60), 54u); // 10 queued, 54 free
    EXPECT_LT(rb->in, rb->out);                                // in has passed 2^32
    EXPECT_EQ(ring_buffer_len(rb), 64u);
    EXPECT_EQ(ring_buffer_space(rb), 0u);
    ASSERT_EQ(ring_buffer_get(rb, dst.data() + 30, 100), 64u);
    // 94 is the 40 bytes of the first put plus the 54 accepted of the second; the last 6 source
    // bytes were never queued.
    EXPECT_EQ(memcmp(dst.data(), src.data(), 94), 0);
    EXPECT_EQ(rb->in, 0u);
    EXPECT_EQ(rb->out, 0u);
    ring_buffer_free(rb);
}

TEST(RingBuffer, CapacityIsNextPowerOfTwo)
{
    const struct {
        // A power of two stays as it is and other sizes go up to the next one. Size 0 gives 2, not
        // 1.
        uint32_t size, capacity;
    } cases[] = {{0, 2}, {1, 1}, {2, 2}, {3, 4}, {17, 32}, {64, 64}, {65, 128}, {524288, 524288},
                 {2097152, 2097152}, {2097153, 4194304}};
    for (const auto &c : cases) {
        ring_buffer *rb = ring_buffer_create(c.size);
        ASSERT_NE(rb, nullptr) << c.size;
        EXPECT_EQ(ring_buffer_capacity(rb), c.capacity) << c.size;
        EXPECT_EQ(ring_buffer_space(rb), c.capacity);
        EXPECT_EQ(rb->data, reinterpret_cast<uint8_t *>(rb) + RING_BUFFER_HEADER_AREA);
        ring_buffer_free(rb);
    }
}

TEST(RingBuffer, CapacityBeyond32BitsIsRefused)
{
    // Rounding up would need 2^32, which a uint32_t capacity cannot hold, so creation fails
    // instead of wrapping to 0.
    EXPECT_EQ(ring_buffer_create(0x80000001u), nullptr);
    EXPECT_EQ(ring_buffer_create(0xFFFFFFFFu), nullptr);
}

TEST(RingBuffer, NullArgumentsDoNothing)
{
    uint8_t b[4] = {1, 2, 3, 4};
    uint8_t *p = b;
    uint32_t l = 7;
    EXPECT_EQ(ring_buffer_put(nullptr, b, 4), 0u);
    EXPECT_EQ(ring_buffer_get(nullptr, b, 4), 0u);
    EXPECT_EQ(ring_buffer_peek(nullptr, 4, &p, &l, &p, &l), 0u);
    // A refused peek leaves the caller's pointer and length as they were.
    EXPECT_EQ(p, b);
    EXPECT_EQ(l, 7u);
    EXPECT_EQ(ring_buffer_len(nullptr), 0u);
    EXPECT_EQ(ring_buffer_space(nullptr), 0u);
    ring_buffer_skip(nullptr, 3);
    ring_buffer_reset(nullptr);
    ring_buffer_lock(nullptr);
    ring_buffer_unlock(nullptr);
    ring_buffer_free(nullptr);

    ring_buffer *rb = ring_buffer_create(8);
    EXPECT_EQ(ring_buffer_put(rb, nullptr, 4), 0u);
    EXPECT_EQ(ring_buffer_put(rb, b, 0), 0u);
    // Bytes must be queued before the refused gets, otherwise their answer of 0 could just mean an
    // empty buffer.
    ASSERT_EQ(ring_buffer_put(rb, b, 4), 4u);
    EXPECT_EQ(ring_buffer_get(rb, nullptr, 4), 0u);
    EXPECT_EQ(ring_buffer_get(rb, b, 0), 0u);
    EXPECT_EQ(ring_buffer_len(rb), 4u);
    ring_buffer_skip(rb, 100); // never more than is there
    EXPECT_EQ(ring_buffer_len(rb), 0u);
    EXPECT_EQ(rb->in, 0u);
    EXPECT_EQ(rb->out, 0u);
    ring_buffer_free(rb);
}

} // namespace
