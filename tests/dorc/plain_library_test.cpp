// The library as the program loads it, without the test-only control part:
// it keeps nothing of the calls it is given, and exports only its interface.
#include "dorc.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <string>

// Under a sanitizer the heap is the sanitizer's; its runtime reports it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZD_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZD_SANITIZER_HEAP 1
#endif
#endif
#ifdef ZD_SANITIZER_HEAP
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

long long heapInUse()
{
#ifdef ZD_SANITIZER_HEAP
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
    return static_cast<long long>(mallinfo2().uordblks);
#endif
}

void onConnect(void *, int, void *) {}
void onVideo(void *, dor_video_frame_s *, void *) {}
void onAudio(void *, dor_audio_frame_s *, void *) {}
void onEncode(void *, const char *, int, void *) {}
int inited() { return 1; }
void onFormat(void *, int, void *) {}

} // namespace

TEST(DorcLibrary, KeepsNoCallsNorUploads)
{
    ASSERT_EQ(DORC_Init(nullptr, 4, 1, 5, onConnect, onVideo, onAudio, onEncode, inited, onFormat, inited), DORC_OK);
    const std::string password(512, 'p');
    void *h = nullptr;
    ASSERT_EQ(DORC_Connect(0, 0, "127.0.0.1", 1, 2, "admin", password.c_str(), 0, 0, nullptr, 1, &h), DORC_OK);
    const std::string chunk(1 << 20, 'u');
    DORC_UploadUpgradeData(h, chunk.data(), static_cast<int>(chunk.size())); // warm-up
    const long long before = heapInUse();
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(DORC_UploadUpgradeData(h, chunk.data(), static_cast<int>(chunk.size())), DORC_OK);
    for (int i = 0; i < 20000; ++i) {
        void *c = nullptr;
        ASSERT_EQ(DORC_Connect(0, 0, "127.0.0.1", 1, DORC_CONNECT_STREAM(0), "admin", password.c_str(), 0, 0, nullptr, 1, &c), DORC_OK);
        ASSERT_EQ(DORC_Disconnect(c), DORC_OK);
    }
    const long long grown = heapInUse() - before;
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
        const std::string line = symbols.substr(start, end - start);
        start = end == std::string::npos ? symbols.size() : end + 1;
        const size_t sp = line.rfind(' ');
        if (line.empty() || sp == std::string::npos || line.find(" T ") == std::string::npos)
            continue;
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
    EXPECT_EQ(seams, 1);
}
