// A caller on another thread cancels a running upgrade by setting the device
// status, while the upload or the burn runs: the upgrade ends with 1, tells
// the camera to stop and never burns an image it did not finish sending.
// Runs under ThreadSanitizer too.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string.h>
#include <thread>

#include "PackageFileHeader.h"
#include "PackageTransfer.h"
#include "dorc_fixture.h"

using namespace dorctest;

namespace {

// An image as a successful check leaves it.
QByteArray checkedImage(int payload)
{
    FirmwareFileHeader h;
    memset(&h, 0, sizeof h);
    memcpy(h.magic, "KUFH", 4);
    h.deviceType = kPackageDeviceType;
    h.payloadLength = uint32_t(payload);
    return h.toBytes() + QByteArray(payload, 'p');
}

// The step at which the canceller acts, and the hand-over between the two
// threads: the flow waits in its progress report until the cancel is done.
struct Rendezvous {
    std::mutex m;
    std::condition_variable cv;
    bool reached = false, cancelled = false;
};

class DorcCancelRace : public DorcTest {
protected:
    void SetUp() override
    {
        DorcTest::SetUp();
        TransferTimings t;
        t.startPauseMs = 0;
        t.burnPollMs = 2;
        PackageTransfer::setTimings(t);
    }
    void TearDown() override
    {
        PackageTransfer::setTimings(TransferTimings());
        DorcTest::TearDown();
    }

    std::vector<std::string> transferCalls()
    {
        std::vector<std::string> out;
        for (const auto &c : dorc_control::calls())
            if (c.name != "DORC_Connect" && c.name != "DORC_UploadUpgradeData" &&
                c.name != "DORC_GetUpgradeProgramProgress" && (out.empty() || out.back() != c.name))
                out.push_back(c.name);
        return out;
    }
};

TEST_F(DorcCancelRace, CancelFromAnotherThread)
{
    struct Case {
        const char *name;
        KUpgradeFirmwareStep at;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"during the upload", KUPGRADE_UPLOADING,
         {"DORC_StartUpgrade", "DORC_StartUploadUpgradeData", "DORC_FinishUpgrade"}},
        {"during the burn", KUPGRADE_BURNING,
         {"DORC_StartUpgrade", "DORC_StartUploadUpgradeData", "DORC_FinishUploadUpgradeData",
          "DORC_StartUpgradeProgram", "DORC_FinishUpgrade"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dorc_control::reset();
        dorc_control::setConnectOutcome(0);
        for (int i = 0; i < 5000; ++i)
            dorc_control::pushUpgradeProgress(10);
        Device d = connected();
        dorc_control::clearCalls();
        Rendezvous r;
        std::thread canceller([&] {
            std::unique_lock<std::mutex> l(r.m);
            r.cv.wait(l, [&] { return r.reached; });
            d->setDevStatus(KDEV_IDLE);
            r.cancelled = true;
            r.cv.notify_all();
        });
        const KRetError result = d->upgradeFirmware(
            checkedImage(200000),
            [&](KUpgradeFirmwareStep step, unsigned) {
                std::unique_lock<std::mutex> l(r.m);
                if (step != c.at || r.reached)
                    return;
                r.reached = true;
                r.cv.notify_all();
                r.cv.wait(l, [&] { return r.cancelled; });
            },
            0);
        canceller.join();
        EXPECT_EQ(result, KRET_FAILED);
        EXPECT_EQ(transferCalls(), c.calls);
        EXPECT_EQ(d->getDevStatus(), KDEV_IDLE);
        d.reset();
        dropDevices();
    }
}

} // namespace
