// Builders and parsers keep no state: many threads may use them at once.
#include "KMessageParse.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Four threads each make 200 rounds of building, address conversion and parsing on their own
// buffers and records. Only answer is shared, and it is never written, so a wrong result points to
// state kept inside the functions.
TEST(MessageThreads, BuildersAndParsersRunSideBySide)
{
    const std::string answer =
        R"({"DeviceType":"IPC","SerialNo":"SN","CloudID":"C","DeviceModel":"M","DeviceName":"N","DHCP":0,)"
        R"("Address":"1.2.3.4","Submask":"255.0.0.0","GateWay":"1.0.0.1","DNS":"1.1.1.1","MAC":"m",)"
        R"("SoftwareVersion":"V1.2.3"})";
    // Threads only count failures; the one check runs after the joins.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is copied because the loop changes it while threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                KOSDPara osd;
                std::strcpy(osd.Text, "\xe9\x80\x9a\xe9\x81\x93");
                char buf[4096] = {};
                // Neighbouring threads use opposite title encodings in the same round.
                if (KMessageParse::buildOSD(osd, (i + t) % 2 == 0, buf, sizeof buf) < 2)
                    ++wrong;
                if (!KMessageParse::isValidIp(KMessageParse::ipToString(0x0A000000u + i)))
                    ++wrong;
                KDevSrchUserData rec;
                if (KMessageParse::parseLanSearchData(answer.data(), static_cast<int>(answer.size()), rec) != 0 ||
                    std::strcmp(rec.SerialNo, "SN") != 0)
                    ++wrong;
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
