// A camera that stalls, trickles or floods: every operation fails with its
// error text within its time-out plus a margin, and the process's peak memory
// stays bounded. Each row runs in a process of its own (one test each), so
// its peak is its own.
#include "OnvifReplyLimits.h"
#include "OnvifRequest.h"
#include "OnvifSnap.h"
#include "log_capture.h"
#include "operation_support.h"
#include "spin.h"
#include "test_login.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QSignalSpy>

#include <functional>

namespace {

constexpr int kMargin = 2000;             // a loaded two-core machine under ASan
constexpr int kHangBound = 60000;         // a request that only its bound ends
constexpr qint64 kMemoryBound = 64 << 20;
constexpr int kFlood = 100 * 1000 * 1000;
const QString kProfile = QStringLiteral("Profile_1");

// A value of /proc/self/status in bytes ("VmHWM", "VmRSS").
qint64 statusBytes(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

struct Mode {
    const char* name;
    QJsonObject knob;
    const char* error;
    bool waits;   // takes the whole time-out
    bool grows;   // the bound is reached only by reading up to it
};

const Mode kModes[] = {
    {"trickle", {{"trickle", true}}, "timeout", true, false},
    {"tooLargeByLength", {{"flood", kFlood}}, "answer too large", false, false},
    {"tooLargeChunked", {{"flood", kFlood}, {"chunked", true}}, "answer too large", false, true},
};

struct HostileRow {
    const char* name;
    const char* op;       // what the camera names the hostile request
    const char* flag;
    int timeoutMs;
    // Runs the operation; true when its result is the failure its caller sees.
    std::function<bool(OnvifDevice&, OnvifBase&, OnvifOther&)> failed;
    bool pull;
    // Where the bound is more than a loaded machine reads within the time-out:
    // the row's request and its check with a time-out only the bound can end,
    // for the modes that grow up to the bound.
    std::function<bool(OnvifDevice&)> boundOnly = nullptr;
};

void PrintTo(const HostileRow& row, std::ostream* os)
{
    *os << row.name;
}

const HostileRow kRows[] = {
    {"deviceInfo", "GetDeviceInformation", "获取设备信息", 1500,
     [](OnvifDevice&, OnvifBase& b, OnvifOther&) {
         OnvifDeviceInfo info;
         return !b.getDeviceInfo(info) && info.manufacturer.isEmpty();
     }, false},
    {"services", "GetServices", "获取服务文件", 1500,
     [](OnvifDevice& d, OnvifBase& b, OnvifOther&) {
         const QString media = d.getMediaAddr();
         return !b.getServices() && d.getMediaAddr() == media;
     }, false},
    {"capabilities", "GetCapabilities", "获取能力文件", 1500,
     [](OnvifDevice&, OnvifBase& b, OnvifOther&) { return !b.getCapabilities(); }, false},
    {"profiles", "GetProfiles", "获取媒体文件", 4500,
     [](OnvifDevice&, OnvifBase& b, OnvifOther&) { return b.getProfiles().isEmpty(); }, false},
    {"streamUri", "GetStreamUri", "获取视频地址", 1500,
     [](OnvifDevice&, OnvifBase& b, OnvifOther&) { return b.getStreamUri(kProfile).isEmpty(); }, false},
    {"setter", "SetHostname", "设置主机名称", 2000,
     [](OnvifDevice&, OnvifBase&, OnvifOther& o) { return !o.setHostName(QStringLiteral("cam-02")); }, false},
    {"snapshot", "GET:/snapshot.jpg", "收到截图", 1500,
     [](OnvifDevice& d, OnvifBase&, OnvifOther&) { return d.snapImage(kProfile).isNull(); }, false,
     [](OnvifDevice& d) {
         QByteArray data;
         QNetworkReply* reply = d.getRequest()->getAuthorized(
             d.getSnapshotUri(kProfile), QLatin1String(kDefaultUser), QLatin1String(ScriptedCamera::kPassword),
             kHangBound, OnvifSnap::kMaxImageBytes);
         return !d.checkData(reply, data, QStringLiteral("收到截图"));
     }},
    // A pull asks the camera to hold it for one second.
    {"pull", "PullMessages", "请求事件", onvifreply::pullTimeLimit(QStringLiteral("PT1S")),
     [](OnvifDevice& d, OnvifBase&, OnvifOther&) {
         d.getEvent();
         d.pullMessage(QStringLiteral("PT1S"));
         return true;   // the failure is the error text alone
     }, true},
};

class HostileCamera : public CameraDeviceTest, public ::testing::WithParamInterface<HostileRow>
{
protected:
    // Runs the row against `knob`; checks the failure, its one error text and the time taken.
    void expectFailure(const QJsonObject& knob, const char* error, bool waits, bool grows = false)
    {
        const HostileRow& row = GetParam();
        camera.setKnobs({{QLatin1String(row.op), knob}});
        QSignalSpy errors(device.get(), &OnvifDevice::receiveError);
        QElapsedTimer clock;
        clock.start();
        const bool boundOnly = grows && row.boundOnly;
        EXPECT_TRUE(boundOnly ? row.boundOnly(*device) : row.failed(*device, *base, *other));
        if (row.pull)
            spinUntil([&] { return errors.count() > 0; }, row.timeoutMs + kMargin);
        const qint64 elapsed = clock.elapsed();
        ASSERT_EQ(errors.count(), 1);
        const QString text = errors.at(0).at(0).toString();
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(row.flag) + QStringLiteral(" -> 错误标识: "))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral("  错误信息: ") + QLatin1String(error))) << text.toStdString();
        EXPECT_LT(elapsed, boundOnly ? kHangBound : row.timeoutMs + kMargin);
        if (waits) {
            EXPECT_GE(elapsed, row.timeoutMs - 5);
        }
    }
};

TEST_P(HostileCamera, FailsWithItsErrorTextInTimeAndBoundedMemory)
{
    ASSERT_TRUE(base->getServices());
    LogCapture log;
    // The peak is counted from here on.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    ASSERT_TRUE(clear.open(QIODevice::WriteOnly) && clear.write("5") == 1) << "the peak cannot be reset";
    clear.close();
    const qint64 start = statusBytes("VmRSS");
    ASSERT_GT(start, 0);

    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        log.clear();
        expectFailure(mode.knob, mode.error, mode.waits, mode.grows);
        const QStringList warnings = log.warnings();
        if (mode.waits) {
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
            continue;
        }
        // A refused answer is logged once, with the device and the reason, never its bytes.
        ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
        EXPECT_TRUE(warnings.at(0).contains(camera.deviceAddr())) << warnings.at(0).toStdString();
        EXPECT_TRUE(warnings.at(0).contains(QLatin1String("answer too large")));
        EXPECT_FALSE(warnings.at(0).contains(QLatin1String("xxxx")));
    }
    if (GetParam().pull) {
        SCOPED_TRACE("never answers");
        expectFailure({{"silence", true}}, "timeout", true);
    }
    const qint64 peak = statusBytes("VmHWM");
    EXPECT_LT(peak - start, kMemoryBound) << "resident at start " << start << ", peak " << peak;
}

std::string hostileName(const ::testing::TestParamInfo<HostileRow>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Operations, HostileCamera, ::testing::ValuesIn(kRows), hostileName);

} // namespace
