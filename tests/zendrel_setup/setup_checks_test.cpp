// The SD-card commands against cameras reporting each card state, and the
// version and network-fitting checks over the records a camera reports.
#include "IPCVersionText.h"
#include "setup_station.h"

namespace {

using namespace setuptest;

// The payload is JSON text held inside a JSON string, so body must bring its quotes already
// escaped for the knobs file, or that string would end early. body becomes the single entry of the
// Disk list.
std::string disk(const char *body)
{
    return std::string("{\"get_storage_disk_info\":{\"payload\":\"{\\\"Disk\\\":[{") + body + "}]}\"}}";
}

// One camera for each card state. SD-OK keeps the default empty commands object, and the two made
// with refused() turn down one command each, so query and format fail separately.
class SdCard : public SetupStation
{
protected:
    void SetUp() override
    {
        SetupStation::SetUp();
        startWith({
            {"127.0.0.2", "SD-NONE", disk("\\\"PartitionNumber\\\":0,\\\"TotalSpace\\\":0,\\\"FreeSpace\\\":0,\\\"Status\\\":0")},
            {"127.0.0.3", "SD-BAD", disk("\\\"PartitionNumber\\\":1,\\\"TotalSpace\\\":900,\\\"FreeSpace\\\":10,\\\"Status\\\":2")},
            {"127.0.0.4", "SD-NOSTATUS", disk("\\\"PartitionNumber\\\":1,\\\"TotalSpace\\\":1000,\\\"FreeSpace\\\":500")},
            {"127.0.0.5", "SD-OK"},
            {"127.0.0.6", "SD-QUERYFAIL", refused({"get_storage_disk_info"})},
            {"127.0.0.7", "SD-FMTFAIL", refused({"format_storage_disk"})},
        });
    }
};

struct SdCase
{
    const char *serial;
    // What CMD_GET_SD_CARD_INFO reports. The sizes stay 0 0 for a card that is not usable, so
    // SD-BAD loses its 900 and 10.
    QStringList info;
    QStringList format; // before the camera's progress values
    bool formats;       // the format request reached the camera
};

TEST_F(SdCard, EachCardStateGivesItsSignalsAndTexts)
{
    // An abnormal card may still be formatted, a missing one may not: SD-BAD has its request sent,
    // SD-NONE ends with format -1 before any request. Formatting queries the card first, so
    // SD-QUERYFAIL shows its query failure in both columns.
    const SdCase cases[] = {
        {"SD-NONE", {"sdinfo 0 0", "result SD-NONE 1 No TF Card Detected"},
         {"sdinfo 0 0", "result SD-NONE 1 No TF Card Detected", "format -1"}, false},
        {"SD-BAD", {"sdinfo 0 0", "result SD-BAD 2 TF Card Is Abnormal"}, {"result SD-BAD 0 TF Card Formatting..."},
         true},
        // No status but a size: a usable card.
        {"SD-NOSTATUS", {"sdinfo 1000 500"}, {"result SD-NOSTATUS 0 TF Card Formatting..."}, true},
        {"SD-OK", {"sdinfo 30436 28112"}, {"result SD-OK 0 TF Card Formatting..."}, true},
        {"SD-QUERYFAIL", {"sdinfo 0 0", "result SD-QUERYFAIL 2 TF Card Query Fail"},
         {"sdinfo 0 0", "result SD-QUERYFAIL 2 TF Card Query Fail", "format -1"}, false},
        {"SD-FMTFAIL", {"sdinfo 30436 28112"},
         {"result SD-FMTFAIL 0 TF Card Formatting...", "result SD-FMTFAIL 2 TF Card Format Failed", "format -1"},
         true},
    };
    for (const SdCase &c : cases) {
        EXPECT_EQ(run(CMD_GET_SD_CARD_INFO, c.serial), c.info) << c.serial;
        const bool queryFails = QLatin1String(c.serial) == QLatin1String("SD-QUERYFAIL");
        EXPECT_EQ(log.has("Error (istupwk) get sd card info err 11"), queryFails) << c.serial;

        const int before = taken(c.serial).count(0x10161001);
        QStringList format = run(CMD_FORMAT_TFCARD, c.serial);
        EXPECT_EQ(taken(c.serial).count(0x10161001), before + (c.formats ? 1 : 0)) << c.serial;
        // One expected line means the format was accepted and progress will follow. SD-FMTFAIL
        // also has formats set, but its three lines already end in format -1, so it takes the
        // plain comparison.
        if (c.formats && c.format.size() == 1) {
            // The camera's progress follows on the device library's thread,
            // some of it perhaps before the handler's end was seen.
            ASSERT_TRUE(waitUntil([&] { return (format + results.all()).contains("format 100"); }, 10000))
                << c.serial;
            // run() has taken the lines that came before its marker; the later ones are appended
            // to keep arrival order. With format 25 in the first part, take() brings 50, 75 and
            // 100.
            format += results.take();
            EXPECT_EQ(format, c.format + QStringList({"format 25", "format 50", "format 75", "format 100"}))
                << c.serial;
        } else {
            EXPECT_EQ(format, c.format) << c.serial;
        }
    }
    // Holds because SD-FMTFAIL is the last row: run() clears the log each time, so a row added
    // behind it would wipe this line.
    EXPECT_TRUE(log.has("Error (istupwk) format sd err 11")) << log.all().toStdString();
}

// Reading stops at the first part that does not fit, and parts not reached stay 0: V1.x.3 gives
// read 1 and the parts 1, 0, 0. Whatever follows the third number is ignored, and 09 reads as 9.
TEST(VersionText, ReadsLikeItsPatternWithBoundedComponents)
{
    const std::string forty(40, '9');
    struct
    {
        QString text;
        // read counts the numbers found, or is -1 when the text ends before the first, as V does.
        // A number too big for int still counts, but its part is 0: 2147483647 is kept, 2147483648
        // becomes 0.
        int read, a, b, c;
    } cases[] = {
        {"V1.09.22", 3, 1, 9, 22},
        {"V1.9.22", 3, 1, 9, 22},
        {"V1.09.22.7", 3, 1, 9, 22},
        {"", -1, 0, 0, 0},
        {"V", -1, 0, 0, 0},
        {"X1.2.3", 0, 0, 0, 0},
        {"V1.x.3", 1, 1, 0, 0},
        {"V 1. 2", 2, 1, 2, 0},
        {"V-1.2.3", 3, -1, 2, 3},
        {QString::fromStdString("V" + forty + ".2.3"), 3, 0, 2, 3},
        {QString::fromStdString("V1.2." + forty), 3, 1, 2, 0},
        {"V2147483647.0.1", 3, 2147483647, 0, 1},
        {"V2147483648.0.1", 3, 0, 0, 1},
    };
    for (const auto &c : cases) {
        const IPCVersion v = ipcReadVersion(c.text);
        EXPECT_EQ(v.read, c.read) << c.text.toStdString();
        EXPECT_EQ(v.part[0], c.a) << c.text.toStdString();
        EXPECT_EQ(v.part[1], c.b) << c.text.toStdString();
        EXPECT_EQ(v.part[2], c.c) << c.text.toStdString();
    }
}

// These checks judge the registered record, so the station runs without test cameras and each case
// registers its own record through recordOnly().
class RecordChecks : public SetupStation
{
protected:
    void SetUp() override
    {
        SetupStation::SetUp();
        startStation();
    }
};

TEST_F(RecordChecks, VersionAgainstTheExpectedText)
{
    // The copy below cuts the text to the field's size, but the digits left are still too many for
    // an int, so the third part reads as 0 and matches V1.2.0.
    const std::string forty(40, '1');
    struct
    {
        const char *expected;
        std::string actual;
        const char *want;
        const char *unknown; // the text named by "unknown version: ", or nullptr
    } cases[] = {
        {"V1.09.22", "V1.9.22", "result REC 0 Version OK", nullptr},
        {"V1.09.22", "V1.09.21", "result REC 2 Version Abnormal", nullptr},
        {"", "V1.09.22", "result REC 2 Version Abnormal", ""},
        {"", "", "result REC 2 Version Abnormal", ""},
        {"V1.09.22", "", "result REC 2 Version Abnormal", ""},
        {"V1.09.22", "V1.09.22.7", "result REC 0 Version OK", nullptr},
        {"V1.2.0", "V1.2." + forty, "result REC 0 Version OK", nullptr},
        // The record's whole field, without its end mark.
        {"V1.09.22", std::string(24, '7'), "result REC 2 Version Abnormal", nullptr},
    };
    for (const auto &c : cases) {
        // The bytes are copied without a terminator, so that 24 sevens fill the field with no zero
        // behind them. std::min keeps longer texts from running past the field.
        const IPCHelper::Device d = recordOnly("REC", [&](KDevSrchUserData &r) {
            memset(r.SoftwareVersion, 0, sizeof r.SoftwareVersion);
            memcpy(r.SoftwareVersion, c.actual.data(), std::min(c.actual.size(), sizeof r.SoftwareVersion));
        });
        EXPECT_EQ(run(CMD_CHECK_VERSION, "REC", QString::fromLatin1(c.expected)), QStringList{c.want})
            << c.expected << " " << c.actual;
        if (c.unknown) {
            EXPECT_TRUE(log.has(QStringLiteral("Error (istupwk) unknown version: ") + c.unknown))
                << log.all().toStdString();
        } else {
            EXPECT_FALSE(log.has("unknown version")) << log.all().toStdString();
        }
    }
}

// OK needs the expected interfaces fitted and the matching NetType, which is 2 for WLAN and 1 for
// the other three. WLAN with Wi-Fi fitted but NetType 1 is therefore Abnormal, and so is the value
// 7 even with everything fitted.
TEST_F(RecordChecks, DeviceTypeAgainstTheExpectedFitting)
{
    struct
    {
        QVariant expected;
        int eth, wifi, cell, netType;
        int want; // -1: nothing emitted, 0 OK, 2 Abnormal
    } cases[] = {
        {QVariant::fromValue(IPCNetSupport::LAN), 1, 0, 0, 1, 0},
        {QVariant::fromValue(IPCNetSupport::LAN), 1, 1, 0, 1, 0}, // Wi-Fi besides is not checked
        {QVariant::fromValue(IPCNetSupport::LAN), 1, 0, 0, 2, 2},
        {QVariant::fromValue(IPCNetSupport::LAN), 0, 1, 0, 1, 2},
        {QVariant::fromValue(IPCNetSupport::WLAN), 0, 1, 0, 2, 0},
        {QVariant::fromValue(IPCNetSupport::WLAN), 1, 1, 0, 1, 2},
        {QVariant::fromValue(IPCNetSupport::LAN_WLAN), 1, 1, 0, 1, 0},
        {QVariant::fromValue(IPCNetSupport::LAN_WLAN), 1, 0, 0, 1, 2},
        {QVariant::fromValue(IPCNetSupport::LAN_WLAN), 1, 1, 0, 2, 2},
        {QVariant::fromValue(IPCNetSupport::LAN_4G), 1, 0, 1, 1, 0},
        {QVariant::fromValue(IPCNetSupport::LAN_4G), 1, 1, 0, 1, 2},
        {QVariant::fromValue(IPCNetSupport::LAN_4G), 1, 0, 1, 4, 2},
        {QVariant::fromValue(IPCNetSupport(7)), 1, 1, 1, 1, 2},
        // Nothing to judge: no fitting reported, or no interface.
        {QVariant::fromValue(IPCNetSupport::LAN), 0, 0, 0, 1, -1},
        {QVariant::fromValue(IPCNetSupport::LAN), 1, 1, 1, 0, -1},
        // A parameter that is no fitting counts as Ethernet only.
        {QVariant(QStringLiteral("x")), 1, 0, 0, 1, 0},
        {QVariant(), 0, 1, 0, 2, 2},
    };
    for (const auto &c : cases) {
        recordOnly("REC", [&](KDevSrchUserData &r) {
            r.EthSupport = c.eth;
            r.WifiSupport = c.wifi;
            r.CellularSupport = c.cell;
            r.NetType = c.netType;
        });
        const QStringList want = c.want < 0  ? QStringList()
                                 : c.want == 0 ? QStringList{"result REC 0 Device Type OK"}
                                               : QStringList{"result REC 2 Device Type Abnormal"};
        EXPECT_EQ(run(CMD_CHECK_DEV_TYPE, "REC", c.expected), want)
            << c.expected.toString().toStdString() << " " << c.eth << c.wifi << c.cell << " " << c.netType;
    }
}

} // namespace
