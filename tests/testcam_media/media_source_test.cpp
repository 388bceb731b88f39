// The built-in recording cut into pictures, and the padding to a bit rate.
#include <gtest/gtest.h>

#include "annexb.h"
#include "media_files.h"
#include "media_source.h"

using namespace testcam;

namespace {

using Bytes = std::vector<uint8_t>;

// NAL unit types in the bytes of one access unit.
std::vector<int> nalTypes(const uint8_t *d, size_t n)
{
    std::vector<int> t;
    for (size_t i = 0; i + 3 < n; ++i)
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1)
            t.push_back(d[i + 3] & 0x1F);
    return t;
}

bool has(const std::vector<int> &v, int x)
{
    return std::find(v.begin(), v.end(), x) != v.end();
}

void nal(Bytes &b, std::initializer_list<uint8_t> bytes)
{
    b.insert(b.end(), {0, 0, 0, 1});
    b.insert(b.end(), bytes);
}

} // namespace

TEST(AnnexB, RecordingCutsIntoHundredPicturesWithKeyEveryFifty)
{
    const Blob h264 = testPatternH264();
    const std::vector<AccessUnit> units = splitAccessUnits(h264.data, h264.size);
    ASSERT_EQ(units.size(), 100u);
    size_t next = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(units[i].offset, next); // contiguous, nothing lost
        next = units[i].offset + units[i].size;
        EXPECT_EQ(units[i].key, i % 50 == 0);
        const std::vector<int> types = nalTypes(h264.data + units[i].offset, units[i].size);
        // Key frames carry their parameter sets; others carry none.
        EXPECT_EQ(has(types, 7) && has(types, 8), units[i].key);
        EXPECT_EQ(has(types, 5), units[i].key);
        EXPECT_EQ(has(types, 1), !units[i].key);
    }
    EXPECT_EQ(next, h264.size);
}

TEST(AnnexB, PicturesFoundWithoutDelimiters)
{
    Bytes s = {0x55, 0x66}; // bytes before the first start code are not a picture
    nal(s, {0x67, 0x42});       // SPS
    nal(s, {0x68, 0xCE});       // PPS
    nal(s, {0x65, 0x88, 0x11}); // IDR, first slice
    nal(s, {0x65, 0x40, 0x22}); // IDR, second slice of the same picture
    nal(s, {0x41, 0x9A, 0x01}); // P
    nal(s, {0x06, 0x05});       // SEI belongs to the next picture
    nal(s, {0x41, 0x9A, 0x02}); // P
    s.insert(s.end(), {0, 0, 1, 0x41, 0x80}); // 3-byte start code
    nal(s, {0x67, 0x42});       // parameter sets with no picture after them
    const std::vector<AccessUnit> u = splitAccessUnits(s.data(), s.size());
    ASSERT_EQ(u.size(), 4u);
    EXPECT_TRUE(u[0].key);
    EXPECT_EQ(u[0].offset, 2u);
    EXPECT_EQ(nalTypes(s.data() + u[0].offset, u[0].size), (std::vector<int>{7, 8, 5, 5}));
    EXPECT_EQ(nalTypes(s.data() + u[1].offset, u[1].size), (std::vector<int>{1}));
    EXPECT_EQ(nalTypes(s.data() + u[2].offset, u[2].size), (std::vector<int>{6, 1}));
    EXPECT_FALSE(u[3].key);
    EXPECT_EQ(u[3].offset + u[3].size, s.size() - 6);
    EXPECT_TRUE(splitAccessUnits(nullptr, 10).empty());
    EXPECT_TRUE(splitAccessUnits(s.data(), 3).empty());
}

TEST(MediaSource, StandardLoopAndKeyPositions)
{
    const MediaSource &s = standardSource();
    EXPECT_EQ(s.video.size(), 100u);
    EXPECT_EQ(s.frameMs(), 40u);
    EXPECT_EQ(s.audio.size(), 100u); // 4 s of 40 ms blocks
    EXPECT_EQ(s.audio[0].size, 320u);
    EXPECT_GT(s.bitrateKbps, 50u);
    EXPECT_EQ(s.keyAtOrBefore(49), 0u);
    EXPECT_EQ(s.keyAtOrBefore(50), 50u);
    EXPECT_EQ(s.keyAtOrBefore(500), 50u);
    EXPECT_EQ(s.keyAfter(0), 50u);
    EXPECT_EQ(s.keyAfter(50), 0u);
    EXPECT_EQ(s.keyPosition(1999), 0u);
    EXPECT_EQ(s.keyPosition(2000), 2000u);
    EXPECT_EQ(s.keyPosition(4000 + 3000), 6000u); // second loop
}

TEST(MediaSource, ScaledToBenchmarkRates)
{
    const MediaSource &base = standardSource();
    for (uint32_t mbps : {2u, 8u, 32u, 64u}) {
        SCOPED_TRACE(mbps);
        const MediaSource s = scaleToBitrate(base, mbps * 1000);
        EXPECT_NEAR(double(s.bitrateKbps), mbps * 1000.0, mbps * 10.0);
        EXPECT_NEAR(double(s.video[0].wireSize()) / double(s.video[1].wireSize()), 8.0, 0.01);
        // The padded stream still cuts into the same pictures.
        Bytes all;
        for (const MediaFrame &f : s.video)
            appendFrameBytes(all, f);
        ASSERT_EQ(all.size() * 8 * s.fps / s.video.size() / 1000, s.bitrateKbps);
        const std::vector<AccessUnit> u = splitAccessUnits(all.data(), all.size());
        ASSERT_EQ(u.size(), s.video.size());
        for (size_t i = 0; i < u.size(); ++i) {
            EXPECT_EQ(u[i].size, s.video[i].wireSize());
            EXPECT_EQ(u[i].key, s.video[i].key);
        }
    }
}

TEST(MediaSource, FillerShorterThanAUnitIsZeroes)
{
    const uint8_t pic[] = {0, 0, 0, 1, 0x41, 0x9A};
    MediaFrame f;
    f.data = pic;
    f.size = sizeof pic;
    for (size_t pad : {0u, 3u, 5u, 6u, 9u}) {
        f.padding = pad;
        Bytes b;
        appendFrameBytes(b, f);
        ASSERT_EQ(b.size(), sizeof pic + pad);
        if (pad >= 6) {
            EXPECT_EQ(b[sizeof pic + 4], 0x0C);
            EXPECT_EQ(b.back(), 0x80);
        } else {
            EXPECT_EQ(std::count(b.begin() + sizeof pic, b.end(), 0), long(pad));
        }
    }
}
