// LAN search over recording libraries and a fake clock: which sources one
// search pass asks, and the search cache's rules as one table - ageing out,
// the de-duplication window, which source may replace which, and what each
// receiver puts into the record it reports.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <algorithm>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "../support/heap_in_use.h"
#include "fake_libraries.h"
#include "log_capture.h"
#include "zd_log_latch.h"
#include "zd_tick.h"

namespace {

// Atomic because the test thread moves the clock while receivers on other threads may read it
// through fakeNow. Tests set it themselves, so an age such as 120001 ms is reached at once and to
// the millisecond.
std::atomic<uint64_t> g_now{0};
uint64_t fakeNow() { return g_now.load(); }

// Filled by the sink on whichever thread reports and emptied by the test thread, so m guards both
// vectors. They grow together: one flag for each record.
struct Reported {
    std::mutex m;
    std::vector<KDevSrchUserData> records;
    // Whether the cache could be read from inside the report: it is made
    // with no lock of the SDK held.
    std::vector<bool> cachedWhileReporting;
};

Reported &reported()
{
    static Reported r;
    return r;
}

// The cache is read before reported().m is taken, so this mutex is never held during a call into
// the SDK. The lookup succeeds only if the record was put into the cache before it was reported;
// takeReported checks that.
void capture(const KDevSrchUserData &record)
{
    KDevSrchUserData cached;
    const bool found = KNetSdkImpl::Instance()->findCached(QString::fromLatin1(record.SerialNo), cached);
    std::lock_guard<std::mutex> g(reported().m);
    reported().records.push_back(record);
    reported().cachedWhileReporting.push_back(found);
}

// Hands over what was reported since the last call and leaves both vectors empty, so each check
// sees only its own answers. Called for its effect alone, it drops leftovers.
std::vector<KDevSrchUserData> takeReported()
{
    std::lock_guard<std::mutex> g(reported().m);
    std::vector<KDevSrchUserData> out;
    out.swap(reported().records);
    for (bool b : reported().cachedWhileReporting)
        EXPECT_TRUE(b) << "the reporting thread reads the cache";
    reported().cachedWhileReporting.clear();
    return out;
}

// The serial and address are pasted into the JSON unescaped, so they must hold no quote or
// backslash. Tests vary only the fields the rules depend on; the rest stay fixed.
std::string answer(const std::string &serial, int protocolSet = 55, const std::string &address = "10.0.0.5")
{
    return "{\"DeviceType\":\"IPC\",\"SerialNo\":\"" + serial +
           "\",\"CloudID\":\"C1\",\"DeviceModel\":\"M1\",\"DeviceName\":\"cam\",\"DHCP\":0,\"Address\":\"" + address +
           "\",\"Submask\":\"255.255.255.0\",\"GateWay\":\"10.0.0.1\",\"DNS\":\"10.0.0.1\","
           "\"MAC\":\"02:00:00:00:00:05\",\"SoftwareVersion\":\"V01.12.72\",\"NetProtocolSet\":" +
           std::to_string(protocolSet) + "}";
}

// Each library answers on a thread of its own; the call must come back
// (a report made under the SDK's lock would deadlock on the read above).
void onLibraryThread(const std::function<void()> &f)
{
    // The assertion ends only this helper, not the test that called it. The future of std::async
    // waits for its task when destroyed, so locals that callers capture by reference outlive the
    // receiver's use of them.
    auto done = std::async(std::launch::async, f);
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "receiver blocked";
}

// Plays the second protocol's library by calling the receiver it was given. The callback takes
// writable buffers with explicit lengths, hence the local copies of both strings.
void lanService(int kind, const std::string &json, const std::string &context = "ctx")
{
    std::string text = json;
    std::string ctx = context;
    onLibraryThread([&] {
        fakelib::record().onLan(dor_lan_srv_e(kind), &text[0], int(text.size()), &ctx[0], int(ctx.size()));
    });
}

// Plays the raw-Ethernet library. The context is filled with a different value in each byte, 0xA0
// at index 0 up to 0xDF at index 63, so a test can tell whether the whole block was copied and
// from the right place.
void rawEthernet(uint32_t kind, const std::string &json)
{
    std::string text = json;
    unsigned char context[64];
    for (int i = 0; i < 64; ++i)
        context[i] = uint8_t(0xA0 + i);
    // The kind goes over the filler in bytes 40 to 43, lowest byte first: kind 4 becomes 4, 0, 0,
    // 0.
    context[40] = uint8_t(kind);
    context[41] = uint8_t(kind >> 8);
    context[42] = uint8_t(kind >> 16);
    context[43] = uint8_t(kind >> 24);
    char unused[] = "";
    onLibraryThread([&] { fakelib::record().search(unused, &text[0], unsigned(text.size()), context); });
}

// ONVIF answers enter through a method of the SDK object, not through a recorded library callback.
// The address also serves as the serial number, so stories can let ONVIF and LAN answers compete
// for one cache entry.
void onvif(const QString &address, const QString &ip = "10.0.0.9")
{
    OnvifDeviceInfo info;
    info.onvifAddr = address;
    info.serialNumber = address;
    info.ip = ip;
    onLibraryThread([&] { KNetSdkImpl::Instance()->handleOnvifSearchCallback(info); });
}

class NetSdkSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fakes, the clock and the sink must be in place before stationInit, so that nothing
        // in the init meets real libraries or real time. The two take calls at the end drop what
        // the init itself caused.
        fakelib::install();
        zd_set_tick_source(&fakeNow);
        // The clock is global and tests move it, so each test starts it again from the same value.
        g_now = 50000000;
        KNetSdkImpl::setSearchResultSink(&capture);
        ASSERT_EQ(fakelib::stationInit(5), KRET_OK);
        takeReported();
        fakelib::takeCalls();
    }
    void TearDown() override
    {
        // The release comes first, so the sink and the fake clock stay in place for as long as the
        // SDK runs.
        sdk->release();
        KNetSdkImpl::setSearchResultSink(nullptr);
        zd_set_tick_source(nullptr);
    }
    KNetSdkImpl *sdk = KNetSdkImpl::Instance();
    LogCapture log;
};

// The second protocol's search is expected in every row, even for mask 0. Bit 1 or bit 4 adds
// vukc_sadp_search, 0x8000 adds onvif_search, and the order of the calls is part of the check.
TEST_F(NetSdkSearch, OnePassAsksTheSourcesTheMaskNames)
{
    const struct {
        int mask;
        std::vector<std::string> calls;
    } rows[] = {
        {5, {"DORC_LanSearchOnce", "vukc_sadp_search"}},
        {4, {"DORC_LanSearchOnce", "vukc_sadp_search"}},
        {0x8000, {"DORC_LanSearchOnce", "onvif_search"}},
        {0x8001, {"DORC_LanSearchOnce", "vukc_sadp_search", "onvif_search"}},
        {0, {"DORC_LanSearchOnce"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.mask);
        // The mask is handed over at init, so each row needs a release and a new init. The calls
        // those two make are dropped before the pass is counted.
        sdk->release();
        ASSERT_EQ(fakelib::stationInit(row.mask), KRET_OK);
        fakelib::takeCalls();
        EXPECT_EQ(sdk->lanSearchOnce(), KRET_OK);
        EXPECT_EQ(fakelib::takeCalls(), row.calls);
    }
}

// Both sources fail here, yet the pass still answers KRET_OK and asks the second after the first
// has failed. The log line with the library's own code is the only trace of the failure.
TEST_F(NetSdkSearch, AFailingSourceIsLoggedAndTheOthersStillRun)
{
    fakelib::record().lanSearch = 101;
    fakelib::record().sadpSearch = 255;
    EXPECT_EQ(sdk->lanSearchOnce(), KRET_OK);
    EXPECT_EQ(fakelib::takeCalls(), (std::vector<std::string>{"DORC_LanSearchOnce", "vukc_sadp_search"}));
    EXPECT_TRUE(log.contains("Error: (kntsdkipl) dc lan search err 101"));
    EXPECT_TRUE(log.contains("Error: (kntsdkipl) vk search err 255"));
}

TEST_F(NetSdkSearch, NotInitialisedAnswers13AndAsksNobody)
{
    sdk->release();
    fakelib::takeCalls();
    EXPECT_EQ(sdk->lanSearchOnce(), KRET_NOT_INIT);
    EXPECT_TRUE(fakelib::takeCalls().empty());
}

// One step of a cache story: at a time, an answer from a source, whether it
// is reported, and the source the cache holds afterwards (0: nothing cached).
enum Source { Lan1 = 1, Lan2 = 2, Lan4 = 4, RawBroadcast = 101, RawSniffer = 104, Onvif = 16, Search = 0 };
// Sources 1, 2 and 4 are passed on as the LAN kind; 101 and 104 are raw-Ethernet kinds 1 and 4
// with 100 added to keep them apart. cachedSource is the record's SearchSource, which is 8 for
// both raw kinds.
struct Step {
    uint64_t at;
    Source source;
    bool reported;
    int cachedSource;
};
// The steps of a story share one serial number and so compete for one cache entry; each step
// builds on what the earlier ones left there.
struct Story {
    const char *name;
    std::vector<Step> steps;
};

// A refused answer does not restart the window: after a raw-Ethernet answer at t, those at t +
// 5000 and t + 9999 are held back, yet the one at t + 10000 passes, since the age counts from the
// entry's own time. In the story with the clock behind the entry, a plain unsigned difference
// would wrap to a huge age and drop the entry, which must stay.
TEST_F(NetSdkSearch, CacheRulesAsOneTable)
{
    const uint64_t t = 50000000;
    const Story stories[] = {
        {"an entry exactly 120000 ms old stays, one a millisecond older goes",
         {{t, Lan1, true, 1}, {t + 120000, Search, false, 1}, {t + 120001, Search, false, 0}}},
        {"an entry that only looks newer than the clock stays",
         {{t + 500000, Lan1, true, 1}, {t, Search, false, 1}}},
        {"a second-protocol answer within the window of a raw-Ethernet one is held back",
         {{t, RawBroadcast, true, 8}, {t + 5000, Lan1, false, 8}, {t + 9999, Lan1, false, 8},
          {t + 10000, Lan1, true, 1}}},
        {"12 s after a raw-Ethernet answer the second protocol's answer replaces it",
         {{t, RawBroadcast, true, 8}, {t + 12000, Lan2, true, 2}}},
        {"a broadcast kind after the library's sniffer waits for the window",
         {{t, Lan4, true, 4}, {t + 1, Lan1, false, 4}, {t + 9999, Lan2, false, 4}, {t + 10000, Lan1, true, 1}}},
        {"sniffer after sniffer, and broadcast after broadcast, are reported every time",
         {{t, Lan4, true, 4}, {t + 1, Lan4, true, 4}, {t + 2, Lan1, false, 4}, {t + 20000, Lan1, true, 1},
          {t + 20001, Lan2, true, 2}, {t + 20002, Lan1, true, 1}}},
        {"a raw-Ethernet broadcast answer never replaces a sniffer answer",
         {{t, RawSniffer, true, 8}, {t + 1, RawBroadcast, false, 8}, {t + 60000, RawBroadcast, false, 8},
          {t + 60001, RawSniffer, true, 8}}},
        {"a sniffer answer replaces a broadcast one, and raw-Ethernet answers know no window",
         {{t, RawBroadcast, true, 8}, {t + 1, RawSniffer, true, 8}, {t + 2, RawSniffer, true, 8}}},
        {"a raw-Ethernet answer replaces the second protocol's at once",
         {{t, Lan1, true, 1}, {t + 1, RawBroadcast, true, 8}}},
        {"an ONVIF answer never replaces a LAN one; the LAN answer replaces ONVIF",
         {{t, Onvif, true, 16}, {t + 1, Onvif, true, 16}, {t + 2, Lan1, true, 1}, {t + 3, Onvif, false, 1},
          {t + 4, RawBroadcast, true, 8}, {t + 5, Onvif, false, 8}}},
    };
    int n = 0;
    for (const Story &story : stories) {
        SCOPED_TRACE(story.name);
        // A serial of its own per story, usable as an ONVIF service address.
        const std::string serial = "http://10.0.0.9/s" + std::to_string(++n);
        int stepNo = 0;
        for (const Step &step : story.steps) {
            SCOPED_TRACE(++stepNo);
            // Set before the answer arrives, because the record must carry this very time as its
            // SearchTick.
            g_now = step.at;
            switch (step.source) {
            case Search:
                // A search step brings no answer, so the lookup below shows what the pass left of
                // the entry.
                EXPECT_EQ(sdk->lanSearchOnce(), KRET_OK);
                break;
            case RawBroadcast:
            case RawSniffer:
                // Takes the 100 off again: 104 reaches the context as kind 4, the sniffer.
                rawEthernet(uint32_t(step.source - 100), answer(serial));
                break;
            case Onvif:
                onvif(QString::fromStdString(serial));
                break;
            default:
                lanService(step.source, answer(serial));
                break;
            }
            // The helpers return only after the receiver has finished, so a report caused by this
            // step is already here.
            const std::vector<KDevSrchUserData> got = takeReported();
            // An assertion that ends the test, because got[0] is read next.
            ASSERT_EQ(got.size(), step.reported ? 1u : 0u);
            if (step.reported) {
                EXPECT_EQ(got[0].SearchTick, step.at);
            }
            KDevSrchUserData cached;
            const bool found = sdk->findCached(QString::fromStdString(serial), cached);
            // No source has the value 0, so it can stand for an entry that was not found.
            EXPECT_EQ(found ? cached.SearchSource : 0, step.cachedSource);
        }
        // Every story's entry ages out before the next one starts.
        g_now = t + 10000000;
        // The latest entry in the table is made at t + 500000, so here it is at least 9500000 ms
        // old. The pass must run before the next story sets the clock back to t, where old entries
        // would look newer than the clock and stay.
        sdk->lanSearchOnce();
    }
}

TEST_F(NetSdkSearch, ReplacingALibrarySnifferAnswerIsLoggedWithTheCameraAddress)
{
    lanService(4, answer("SN-W", 55, "10.1.2.3"));
    // Exactly the window's length, the first moment at which a broadcast kind may replace the
    // sniffer's entry; one millisecond less and the second answer would be held back without a
    // report.
    g_now += 10000;
    lanService(1, answer("SN-W", 55, "10.1.2.3"));
    ASSERT_EQ(takeReported().size(), 2u);
    EXPECT_TRUE(log.contains("Warning: (kntsdkipl) [10.1.2.3] (sniffer --> 1)"));
}

TEST_F(NetSdkSearch, EachReceiverFillsWhatItKnows)
{
    // Second protocol: its kind, its context (at most 128 bytes kept).
    lanService(2, answer("SN-D", 55), std::string(200, 'x'));
    // Raw-Ethernet: the first 64 bytes of the context and the kind at byte 40.
    rawEthernet(4, answer("SN-R", 0xB7));
    onvif("http://10.0.0.77/onvif/dev", "10.0.0.77");
    // The three answers have different serial numbers, so none holds back another, and they stand
    // in the order they were sent.
    const std::vector<KDevSrchUserData> got = takeReported();
    ASSERT_EQ(got.size(), 3u);

    EXPECT_EQ(got[0].SearchSource, 2);
    // 200 bytes were sent; the length is cut along with the data, and index 127 is the last byte
    // kept.
    EXPECT_EQ(got[0].SearchContextLen, 128);
    EXPECT_EQ(got[0].SearchContext[127], 'x');
    EXPECT_EQ(got[0].CmdProto, 0) << "NetProtocolSet 55 has no vukp bit";
    EXPECT_STREQ(got[0].Address, "10.0.0.5");

    EXPECT_EQ(got[1].SearchSource, 8);
    EXPECT_EQ(got[1].SearchContextLen, 64);
    EXPECT_EQ(got[1].SearchContext[0], 0xA0);
    EXPECT_EQ(got[1].SearchContext[63], 0xA0 + 63);
    // The first byte after the 64 copied ones is zero, so nothing beyond the library's block was
    // taken over.
    EXPECT_EQ(got[1].SearchContext[64], 0);
    EXPECT_EQ(got[1].AdapterValue, 4);
    // 55 is 0x37, and 0xB7 is the same value with 0x80 added, so that one bit decides between
    // CmdProto 0 and 1 here.
    EXPECT_EQ(got[1].CmdProto, 1) << "0xB7 has the vukp bit";

    const KDevSrchUserData &o = got[2];
    EXPECT_STREQ(o.SerialNo, "http://10.0.0.77/onvif/dev") << "the service address itself";
    EXPECT_STREQ(o.Address, "10.0.0.77");
    EXPECT_EQ(o.SearchSource, 16);
    EXPECT_EQ(o.CmdProto, 2);
    EXPECT_EQ(o.NetProtocolSet, 7);
    EXPECT_EQ(o.DeviceRunTime, 0u);
    EXPECT_EQ(o.SearchContextLen, 0);
    EXPECT_EQ(o.SearchTick, g_now.load());
    EXPECT_EQ(o.ChannelNum, 1);
    EXPECT_EQ(o.RTSPPort, 554);
}

TEST_F(NetSdkSearch, OnvifCamerasOnOneHostNeverShareASerialNumber)
{
    const QString addresses[] = {
        "http://192.168.100.200/onvif/a",
        "http://192.168.100.200:8080/onvif/device_service",
        "http://192.168.100.200:8081/onvif/device_service",
        "http://192.168.100.200:8080/onvif/device_service2",
    };
    for (const QString &a : addresses)
        onvif(a, "192.168.100.200");
    const std::vector<KDevSrchUserData> got = takeReported();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_STREQ(got[0].SerialNo, "http://192.168.100.200/onvif/a") << "an address that fits is kept as it is";
    std::set<std::string> serials;
    for (const KDevSrchUserData &r : got) {
        // The set merges equal serials, so a size of 4 means that all of them differ. The length
        // check proves that each one ends inside its field.
        serials.insert(r.SerialNo);
        EXPECT_LT(strlen(r.SerialNo), sizeof r.SerialNo);
    }
    EXPECT_EQ(serials.size(), 4u);
    // rfind with position 0 looks only at the start of the string, so this tests the prefix.
    EXPECT_EQ(std::string(got[1].SerialNo).rfind("onvif-", 0), 0u) << got[1].SerialNo;
    // The same address gives the same serial number again.
    onvif(addresses[1], "192.168.100.200");
    const std::vector<KDevSrchUserData> again = takeReported();
    ASSERT_EQ(again.size(), 1u);
    // The shortened serial must depend on the address alone; otherwise each search would add the
    // same camera as a new entry.
    EXPECT_STREQ(again[0].SerialNo, got[1].SerialNo);
}

// Two ways to fail: text that is no JSON at all, and valid JSON with nearly all fields left out.
// Each receiver logs under its own name and neither reports.
TEST_F(NetSdkSearch, AnswersThatDoNotParseAreLoggedAndLeaveTheCache)
{
    lanService(1, "not json");
    rawEthernet(1, "{\"SerialNo\":\"SN-X\"}");
    EXPECT_TRUE(takeReported().empty());
    EXPECT_TRUE(log.contains("Error: (kntsdkipl) invalid dc searched msg"));
    EXPECT_TRUE(log.contains("Error: (kntsdkipl) invalid vk searched msg"));
    KDevSrchUserData cached;
    EXPECT_FALSE(sdk->findCached("SN-X", cached));
}

TEST_F(NetSdkSearch, AFloodOfAnswersThatDoNotParseWritesAFewLines)
{
    // Two lines each for the first few; anyone on the LAN may send thousands.
    zd_log_latch_reset();
    // Each answer has another serial number, so the limit must hold for the kind of failure and
    // not for one repeated text. The latch is reset first because its counts outlast a test.
    for (int i = 0; i < 1000; ++i)
        rawEthernet(1, "{\"SerialNo\":\"SN-" + std::to_string(i) + "\"}");
    EXPECT_TRUE(takeReported().empty());
    EXPECT_EQ(log.count("invalid vk searched msg"), ZD_LOG_LATCH_FIRST);
    EXPECT_EQ(log.count("(kmsgps)  throw 5"), ZD_LOG_LATCH_FIRST);
    // The two lines checked above make twice ZD_LOG_LATCH_FIRST; the bound leaves room for a few
    // others but not for one line per answer.
    EXPECT_LT(log.lines().size(), 4 * ZD_LOG_LATCH_FIRST) << log.lines().join('\n').toStdString();
}

// The fake can still call the receivers after the release, as a library's thread might. SN-K
// checks that old entries are gone, SN-K2 that an answer between release and init is not stored
// for later.
TEST_F(NetSdkSearch, ReleaseEmptiesTheCache)
{
    lanService(1, answer("SN-K"));
    ASSERT_EQ(takeReported().size(), 1u);
    sdk->release();
    // Between release and init the library receivers drop their answers.
    lanService(1, answer("SN-K2"));
    EXPECT_TRUE(takeReported().empty());
    ASSERT_EQ(fakelib::stationInit(5), KRET_OK);
    KDevSrchUserData cached;
    EXPECT_FALSE(sdk->findCached("SN-K", cached));
    EXPECT_FALSE(sdk->findCached("SN-K2", cached));
    // Found again after the next init.
    lanService(1, answer("SN-K"));
    EXPECT_TRUE(sdk->findCached("SN-K", cached));
}

std::atomic<int> g_reportCount{0};
// Counts without keeping the record; 100,000 stored copies would spoil the heap figures of the
// test below.
void countReport(const KDevSrchUserData &) { ++g_reportCount; }

// A host on the LAN answering as 100,000 cameras: the cache keeps the newest
// 4096, each still reported, and its memory is back after release.
TEST_F(NetSdkSearch, TheCacheHoldsTheNewest4096AndGivesItsMemoryBackOnRelease)
{
    const int answers = 100000;
    const int held = 4096;
    KNetSdkImpl::setSearchResultSink(&countReport);
    g_reportCount = 0;
    // The texts are made before the heap is weighed.
    std::vector<std::string> texts;
    texts.reserve(answers);
    for (int i = 0; i < answers; ++i)
        texts.push_back(answer("FLOOD-" + std::to_string(i)));
    // Weighed after init and with the texts already made. They still exist at the last weighing,
    // so they cancel out and the difference shows what the answers left behind.
    const long long before = testsupport::heapInUse();
    long long most = 0;
    unsigned char context[64] = {};
    // The other bytes are zero, so the kind reads as 4.
    context[40] = 4; // heard by the sniffer
    char unused[] = "";
    // In runs of 2000, each well within the receiver's time on a loaded machine.
    for (int first = 0; first < answers; first += 2000)
        onLibraryThread([&] {
            // The receiver is called directly, so a run of 2000 answers shares one thread and no
            // text is copied. The heap is weighed after every thousandth answer, 100 times in all,
            // to catch a peak that would be gone by the end.
            for (int i = first; i < first + 2000; ++i) {
                fakelib::record().search(unused, &texts[size_t(i)][0], unsigned(texts[size_t(i)].size()), context);
                if (i % 1000 == 999)
                    most = std::max(most, testsupport::heapInUse() - before);
            }
        });
    EXPECT_EQ(g_reportCount.load(), answers);
    KDevSrchUserData cached;
    EXPECT_TRUE(sdk->findCached(QString("FLOOD-%1").arg(answers - 1), cached));
    // With 100,000 answers and 4096 places, numbers 95904 to 99999 remain. 95904 is the oldest one
    // kept and 95903, checked next, the last one dropped.
    EXPECT_TRUE(sdk->findCached(QString("FLOOD-%1").arg(answers - held), cached));
    EXPECT_FALSE(sdk->findCached(QString("FLOOD-%1").arg(answers - held - 1), cached));
    EXPECT_FALSE(sdk->findCached("FLOOD-0", cached));
    // 4096 records of 688 bytes with their keys; 100,000 would be about 80 MB.
    EXPECT_LT(most, 8 * 1024 * 1024);

    // A camera answering again becomes the newest and outlives the older ones.
    rawEthernet(4, answer(QString("FLOOD-%1").arg(answers - held).toStdString()));
    // The cache is full, so a new serial pushes out the oldest. That would have been 95904, but it
    // has just answered again and moved to the newest end, so 95905 goes instead.
    rawEthernet(4, answer("FLOOD-NEW"));
    EXPECT_TRUE(sdk->findCached(QString("FLOOD-%1").arg(answers - held), cached));
    EXPECT_FALSE(sdk->findCached(QString("FLOOD-%1").arg(answers - held + 1), cached));

    sdk->release();
    // The cache must give its memory back at the release itself, not at the next init; the 256 KB
    // allow for small allocations that remain.
    EXPECT_LT(testsupport::heapInUse() - before, 256 * 1024);
    EXPECT_FALSE(sdk->findCached(QString("FLOOD-%1").arg(answers - 1), cached));
}

} // namespace
