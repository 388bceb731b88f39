// The library as the program loads it, without the test-only control part:
// it keeps nothing of the calls it is given, and exports only its interface.
#include "dorc.h"
#include "test_util.h"
#include "../support/heap_in_use.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace {

// The library reports each connection's outcome on its own thread.
std::mutex g_outcomesLock;
std::condition_variable g_outcomeCame;
// Never reset, so it counts outcomes over the whole process. Access it only under g_outcomesLock.
int g_outcomes = 0;

void onConnect(void *, int, void *)
{
    std::lock_guard<std::mutex> l(g_outcomesLock);
    ++g_outcomes;
    g_outcomeCame.notify_all();
}

// Returns false if the count isn't reached within 60 seconds, so a lost outcome fails the test
// instead of hanging it.
bool outcomesReported(int count)
{
    std::unique_lock<std::mutex> l(g_outcomesLock);
    return g_outcomeCame.wait_for(l, std::chrono::seconds(60), [count] { return g_outcomes >= count; });
}
void onVideo(void *, dor_video_frame_s *, void *) {}
void onAudio(void *, dor_audio_frame_s *, void *) {}
void onEncode(void *, const char *, int, void *) {}
int inited() { return 1; }
void onFormat(void *, int, void *) {}

} // namespace

TEST(DorcLibrary, KeepsNoCallsNorUploads)
{
    ASSERT_EQ(DORC_Init(nullptr, 4, 1, 5, onConnect, onVideo, onAudio, onEncode, inited, onFormat, inited), DORC_OK);
    // Long on purpose: 20,000 kept copies would take about 10 MB, far above the 1 MiB allowed
    // below.
    const std::string password(512, 'p');
    void *h = nullptr;
    ASSERT_EQ(DORC_Connect(0, 0, "127.0.0.1", 1, 2, "admin", password.c_str(), 0, 0, nullptr, 1, &h), DORC_OK);
    const std::string chunk(1 << 20, 'u');
    // Lets one-off allocations happen before the baseline is taken, so they don't count as growth.
    DORC_UploadUpgradeData(h, chunk.data(), static_cast<int>(chunk.size())); // warm-up
    const long long before = testsupport::heapInUse();
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(DORC_UploadUpgradeData(h, chunk.data(), static_cast<int>(chunk.size())), DORC_OK);
    for (int i = 0; i < 20000; ++i) {
        void *c = nullptr;
        ASSERT_EQ(DORC_Connect(0, 0, "127.0.0.1", 1, DORC_CONNECT_STREAM(0), "admin", password.c_str(), 0, 0, nullptr, 1, &c), DORC_OK);
        // Closing each connection at once keeps the number open below the limit of 4 given to
        // DORC_Init.
        ASSERT_EQ(DORC_Disconnect(c), DORC_OK);
    }
    // Outcomes still queued for the library's thread are not kept calls.
    ASSERT_TRUE(outcomesReported(1 + 20000));
    const long long grown = testsupport::heapInUse() - before;
    EXPECT_LT(grown, 1 << 20) << "64 MiB uploaded and 20,000 connections made";
    EXPECT_EQ(DORC_Release(), DORC_OK);
}

TEST(DorcLibrary, ExportsOnlyItsInterface)
{
    const std::string symbols = vukt::run("nm -D --defined-only -C '" DORC_LIBRARY_PATH "'");
    ASSERT_NE(symbols.find("DORC_Init"), std::string::npos) << symbols;
    size_t start = 0;
    int seams = 0;
    while (start < symbols.size()) {
        const size_t end = symbols.find('\n', start);
        // On a last line without a newline, end is npos and the oversized count makes substr take
        // the rest.
        const std::string line = symbols.substr(start, end - start);
        start = end == std::string::npos ? symbols.size() : end + 1;
        const size_t sp = line.rfind(' ');
        // Only lines with nm's T type, global code symbols, are judged; others are passed over.
        if (line.empty() || sp == std::string::npos || line.find(" T ") == std::string::npos)
            continue;
        // Cut after the type letter, not at the last space, because demangled names can contain
        // spaces between parameters.
        const std::string name = line.substr(line.find(" T ") + 3);
        if (name.rfind("DORC_", 0) == 0)
            continue;
        // The one door for the test-only control part.
        if (name.rfind("dorc_seam::install(", 0) == 0) {
            ++seams;
            continue;
        }
        ADD_FAILURE() << "exported: " << name;
    }
    // Exactly one: a missing install entry fails just as a second overload would.
    EXPECT_EQ(seams, 1);
}
