#pragma once
// Package import and firmware upgrade through the exported camera handle,
// over both command protocols: vukp cameras are test camera processes over
// UDP on loopback in a network namespace of the test's own (each keeps what
// it received in its store folder), second-protocol cameras the in-process
// library with its test control (which keeps the uploaded bytes). Package
// files are made here with the test's own scramble table and CRC.
#include <gtest/gtest.h>
#include <zlib.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "KNetDevice.h"
#include "KNetSdk.h"
#include "KNetSdkImpl.h"
#include "KText.h"
#include "PackageFileHeader.h"
#include "PackageTransfer.h"
#include "cam_fixture.h"
#include "dorc_control.h"
#include "log_capture.h"
#include "quiet_monitor.h"

namespace transfertest {

// The test's scramble table; the library reads it from the deployment file.
inline QByteArray scrambleTable() { return QByteArray::fromHex("a1b2c3d4e5f60718293a4b5c6d7e8f90"); }

// Keys of the station's deployment, the scramble table among them, and a
// network namespace of the test's own.
class TransferEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        udptest::enter_private_netns();
        deploy_ = std::make_unique<vukt::DeployFile>("packetKey=0f0e0d0c0b0a09080706050403020100\n"
                                                     "passwordKey=00112233445566778899aabbccddeeff\n"
                                                     "packageScrambleTable=" +
                                                     scrambleTable().toHex().toStdString() + "\n");
    }
    void TearDown() override { deploy_.reset(); }

private:
    std::unique_ptr<vukt::DeployFile> deploy_;
};

inline QByteArray randomBytes(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char(gen() & 0xFF);
    return b;
}

inline unsigned zcrc(const char *data, int n)
{
    return unsigned(crc32(0L, reinterpret_cast<const Bytef *>(data), uInt(n)));
}

inline QByteArray scrambled(QByteArray data)
{
    const QByteArray table = scrambleTable();
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(data[i] ^ table[i % 16]);
    return data;
}

inline void put32(QByteArray &b, int offset, uint32_t v)
{
    b.replace(offset, 4, QByteArray(reinterpret_cast<const char *>(&v), 4));
}

// A configuration or custom package file with this clear payload.
inline QByteArray packageFile(const QByteArray &clear, const char *model = "ZX-3100")
{
    PackageFileHeader h;
    memset(&h, 0, sizeof h);
    memcpy(h.magic, "KCTH", 4);
    h.deviceType = kPackageDeviceType;
    kSetText(h.model, QByteArray(model));
    h.version = 3;
    h.scrambled = 1;
    h.payloadLength = uint32_t(clear.size());
    QByteArray file = h.toBytes() + scrambled(clear);
    put32(file, 4, zcrc(file.constData() + 8, file.size() - 8));
    return file;
}

// What a camera must receive of that package: the header as the check
// leaves it (clear, accepted, CRC of the clear payload), then the payload.
inline QByteArray packageSent(const QByteArray &clear, const char *model = "ZX-3100")
{
    QByteArray header = packageFile(clear, model).left(PackageFileHeader::kSize);
    put32(header, 32, 0);
    put32(header, 40, zcrc(clear.constData(), clear.size()));
    put32(header, 44, 1);
    return header + clear;
}

// A firmware image file with this clear payload.
inline QByteArray firmwareFile(const QByteArray &clear)
{
    FirmwareFileHeader h;
    memset(&h, 0, sizeof h);
    memcpy(h.magic, "KUFH", 4);
    h.deviceType = kPackageDeviceType;
    kSetText(h.name, QByteArray("fw-image"));
    h.version = 10203;
    h.scrambled = 1;
    kSetText(h.model, QByteArray("ZX-3100"));
    kSetText(h.kind, QByteArray("rootfs"));
    h.payloadLength = uint32_t(clear.size());
    QByteArray file = h.toBytes() + scrambled(clear);
    put32(file, 4, zcrc(file.constData() + 8, file.size() - 8));
    return file;
}

inline QByteArray firmwareSent(const QByteArray &clear)
{
    QByteArray header = firmwareFile(clear).left(FirmwareFileHeader::kSize);
    put32(header, 32, 0);
    put32(header, 64, zcrc(clear.constData(), clear.size()));
    return header + clear;
}

enum class Proto { Vukc, Dorc };
inline const char *protoName(Proto p) { return p == Proto::Vukc ? "vukp" : "second protocol"; }

// What a flow reported, in order.
struct Steps {
    std::mutex lock;
    std::vector<std::pair<int, unsigned>> seen;
    std::vector<int> kinds;
    void add(int step, unsigned value)
    {
        std::lock_guard<std::mutex> g(lock);
        seen.emplace_back(step, value);
    }
    std::vector<std::pair<int, unsigned>> get()
    {
        std::lock_guard<std::mutex> g(lock);
        return seen;
    }
    // The steps without the percentages of step `valued` and of step 12.
    std::vector<int> order()
    {
        std::vector<int> out;
        for (const auto &s : get())
            if (out.empty() || out.back() != s.first || (s.first != 5 && s.first != 12))
                out.push_back(s.first);
        return out;
    }
    std::vector<unsigned> values(int step)
    {
        std::vector<unsigned> out;
        for (const auto &s : get())
            if (s.first == step)
                out.push_back(s.second);
        return out;
    }
};

template <class P>
bool waitFor(P pred, int ms = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return pred();
}

class TransferTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        useQuietNetworkMonitor();
        KNetSdkImpl::setLibraries(KNetSdkImpl::systemLibraries());
    }
    void SetUp() override
    {
        dorc_control::reset();
        dorc_control::setConnectOutcome(0);
        ASSERT_TRUE(dir.isValid());
        // Short burn polls keep the runs short; the flow is the same.
        TransferTimings t;
        t.burnPollMs = 20;
        t.burnDeadlineMs = 20000;
        PackageTransfer::setTimings(t);
        ASSERT_EQ(sdk->init(nullptr, 128, 1, 30, 10000, 0, 1, 3, 4), KRET_OK);
    }
    void TearDown() override
    {
        sdk->release();
        dorc_control::reset();
        PackageTransfer::setTimings(TransferTimings());
    }

    static KDevSrchUserData searchRecord(const char *serial, int protocolSet, const char *version)
    {
        KDevSrchUserData r;
        r.NetProtocolSet = protocolSet;
        snprintf(r.SerialNo, sizeof r.SerialNo, "%s", serial);
        snprintf(r.Address, sizeof r.Address, "127.0.0.1");
        snprintf(r.SoftwareVersion, sizeof r.SoftwareVersion, "%s", version);
        r.VUKPVersion = 0x20002;
        return r;
    }

    // A second-protocol camera whose command connection the library
    // reported connected; its connection handle in handle.
    static void connectDorc(KNetDevice &d, void *&handle, const char *version = "V01.12.55")
    {
        d.setUserData(searchRecord("SN-P0", 0x37, version));
        d.setParam("127.0.0.1", 34567);
        d.setUserName("admin");
        d.setPassword("cam pass");
        ASSERT_EQ(d.connect(3, 0), KRET_OK);
        const auto calls = dorc_control::calls("DORC_Connect");
        ASSERT_FALSE(calls.empty());
        handle = calls.back().handle;
        ASSERT_TRUE(dorc_control::injectConnectState(handle, DOR_CONN_CONNECTED, dorc_control::userDataOf(handle)));
        dorc_control::waitIdle();
        ASSERT_EQ(d.getConnectStatus(), KCS_CONNECTED);
    }

    static void connectVukc(KNetDevice &d, camtest::Cam &cam, const char *version = "V01.12.55")
    {
        ASSERT_TRUE(cam.ready());
        d.setUserData(searchRecord("SN-P1", 0xB7, version));
        d.setParam("127.0.0.1", cam.port());
        d.setUserName("admin");
        d.setPassword("pw");
        ASSERT_EQ(d.connect(5, 0), KRET_OK);
        ASSERT_TRUE(waitFor([&] { return d.getConnectStatus() == KCS_CONNECTED; }));
    }

    // Writes a package file and checks it as the program does.
    KRetError checkPackage(bool custom, const QByteArray &file, const QString &name = "package.bin")
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(file);
        f.close();
        return custom ? KNetDevice::checkCustomFile(f.fileName()) : KNetDevice::checkConfigFile(f.fileName());
    }

    static KImportProgressCallback importProgress(Steps &steps, int &kind)
    {
        return [&steps, &kind](int k, KImportFileStep step, unsigned value) {
            kind = k;
            steps.add(int(step), value);
        };
    }
    static KUpgradeProgressCallback upgradeProgress(Steps &steps)
    {
        return [&steps](KUpgradeFirmwareStep step, unsigned value) { steps.add(int(step), value); };
    }

    QTemporaryDir dir;
    KNetSdk *sdk = KNetSdk::Instance();
    LogCapture log;
};

} // namespace transfertest
