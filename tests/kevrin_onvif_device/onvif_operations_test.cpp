// One table over every device management operation against the scripted
// camera: what is sent where, with which time-out, and what comes back.
#include "operation_support.h"
#include "test_login.h"

#include <QElapsedTimer>

#include <functional>

namespace {

// Shared by the setInterface and setNetConfig rows. Changing a value here changes the bodies those
// rows send, so their goldens have to change with it. hwAddress keeps its default, as neither row
// sets it.
OnvifNetConfig lineConfig()
{
    OnvifNetConfig c;
    c.hostName = QStringLiteral("cam-02");
    c.gateway = QStringLiteral("192.168.1.254");
    c.dns = QStringLiteral("8.8.4.4");
    // The DHCP switches are texts, not bools, and are given here as the word itself.
    c.dnsFromDhcp = QStringLiteral("false");
    c.name = QStringLiteral("eth0");
    c.ipAddress = QStringLiteral("192.168.1.70");
    c.netmask = QStringLiteral("255.255.240.0");
    c.dhcp = QStringLiteral("false");
    return c;
}

// Joins nine fields in a fixed order so that one string comparison covers them all. The expected
// text of the getNetConfig row follows this order, with dhcp before netmask; a field moved here
// has to move there too.
QString describe(const OnvifNetConfig& c)
{
    return QStringList{c.hostName, c.gateway, c.dns, c.dnsFromDhcp, c.name, c.hwAddress, c.ipAddress, c.dhcp,
                       c.netmask}
        .join(QLatin1Char('|'));
}

// A fixed moment in UTC keeps the golden body of the manual setting the same at each run and in
// whatever zone the test machine has.
const QDateTime kSeptember(QDate(2024, 9, 5), QTime(7, 8, 9), Qt::UTC);

// These are compared with the whole request target the camera recorded, so a query or another path
// would fail the row.
const char* kDevicePath = "/onvif/device_service";
const char* kMediaPath = "/onvif/media_service";
const char* kImagingPath = "/onvif/imaging_service";

// Each row gives a name, whether getServices must run first, the call, the operations expected on
// the wire, their golden bodies, path, token, time-out and result text. Operations and goldens are
// listed apart because one operation can have two bodies: SetNTP has SetNTP_dns and SetNTP_ip. The
// rows with time-out 0 send no request or several, so no single limit fits them. The
// function-local static is built once, and both suites below read the same table.
const std::vector<OperationRow>& rows()
{
    static const std::vector<OperationRow> table = {
        {"getCapabilities", false,
         [](OnvifDevice& d, OnvifBase& b, OnvifOther&) {
             // Kept in a local so the call is over before the addresses are read. The order in
             // which function arguments are evaluated is not fixed, so calling it inside arg()
             // could read them too early.
             const bool ok = b.getCapabilities();
             return QStringLiteral("%1 media=%2 ptz=%3 imaging=%4").arg(yes(ok), d.getMediaAddr(), d.getPtzAddr(),
                                                                      d.getImagingAddr());
         },
         {"GetCapabilities"}, {"GetCapabilities"}, kDevicePath, false, 1500,
         "true media={base}/onvif/media_service ptz={base}/onvif/ptz_service imaging="},
        {"getDeviceInfo", false,
         [](OnvifDevice&, OnvifBase& b, OnvifOther&) {
             // Filled by reference, so the call has to come before the list is built from its
             // fields.
             OnvifDeviceInfo info;
             const bool ok = b.getDeviceInfo(info);
             return QStringList{yes(ok), info.manufacturer, info.model, info.firmwareVersion, info.serialNumber,
                                info.hardwareId}
                 .join(QLatin1Char('|'));
         },
         {"GetDeviceInformation"}, {"GetDeviceInformation"}, kDevicePath, true, 1500,
         "true|Maker|IPC-X1|V5.6.1 build 240102|SN0123456789|HW-88"},
        {"getServices", false,
         [](OnvifDevice& d, OnvifBase& b, OnvifOther&) {
             // This answer also yields imaging and events addresses, while the getCapabilities row
             // ends with an empty imaging address. That is why the imaging row asks for
             // getServices first.
             const bool ok = b.getServices();
             return QStringLiteral("%1 media=%2 ptz=%3 imaging=%4 events=%5")
                 .arg(yes(ok), d.getMediaAddr(), d.getPtzAddr(), d.getImagingAddr(), d.getEventsAddr());
         },
         {"GetServices"}, {"GetServices"}, kDevicePath, true, 1500,
         "true media={base}/onvif/media_service ptz={base}/onvif/ptz_service "
         "imaging={base}/onvif/imaging_service events={base}/onvif/event_service"},
        {"getProfiles", true,
         [](OnvifDevice&, OnvifBase& b, OnvifOther&) {
             // One profile becomes token:name:yMin..yMax, for example
             // Profile_1:mainStream:-0.5..0.5. Joining with commas also pins the number and order
             // of the profiles.
             QStringList out;
             for (const OnvifProfileInfo& p : b.getProfiles())
                 out << QStringLiteral("%1:%2:%3..%4").arg(p.token, p.name).arg(p.yMin).arg(p.yMax);
             return out.join(QLatin1Char(','));
         },
         {"GetProfiles"}, {"GetProfiles"}, kMediaPath, true, 4500,
         "Profile_1:mainStream:-0.5..0.5,Profile_2:subStream:0..0"},
        {"getStreamUri", true,
         [](OnvifDevice&, OnvifBase& b, OnvifOther&) { return b.getStreamUri(QStringLiteral("Profile_1")); },
         {"GetStreamUri"}, {"GetStreamUri"}, kMediaPath, true, 1500,
         "rtsp://127.0.0.1:554/Streaming/Channels/101?transportmode=unicast"},
        {"systemReboot", false, [](OnvifDevice&, OnvifBase&, OnvifOther& o) { return o.systemReboot(); },
         {"SystemReboot"}, {"SystemReboot"}, kDevicePath, true, 2000, "Message:Rebooting in 30 seconds"},
        {"hardReset", false, [](OnvifDevice&, OnvifBase&, OnvifOther& o) { return o.hardReset(); },
         {"HardReset"}, {"HardReset"}, kDevicePath, true, 2000, "Message:"},
        {"getZeroConfig", false, [](OnvifDevice&, OnvifBase&, OnvifOther& o) { return o.getZeroConfig(); },
         {"GetZeroConfiguration"}, {"GetZeroConfiguration"}, kDevicePath, true, 2000,
         "InterfaceToken:eth0  Enabled:true  Addresses:169.254.12.34"},
        {"getNtp", false, [](OnvifDevice&, OnvifBase&, OnvifOther& o) { return o.getNtp(); },
         {"GetNTP"}, {"GetNTP"}, kDevicePath, true, 2000, "DNSname:pool.ntp.example"},
        {"setNtpName", false,
         [](OnvifDevice&, OnvifBase&, OnvifOther& o) { return yes(o.setNtp(QStringLiteral("pool.ntp.example"))); },
         {"SetNTP"}, {"SetNTP_dns"}, kDevicePath, true, 2000, "true"},
        {"setNtpAddress", false,
         [](OnvifDevice&, OnvifBase&, OnvifOther& o) { return yes(o.setNtp(QStringLiteral("10.1.2.3"), true)); },
         {"SetNTP"}, {"SetNTP_ip"}, kDevicePath, true, 2000, "true"},
        {"getHostName", false, [](OnvifDevice&, OnvifBase&, OnvifOther& o) { return o.getHostName(); },
         {"GetHostname"}, {"GetHostname"}, kDevicePath, true, 2000, "Name:cam-01"},
        {"setHostName", false,
         [](OnvifDevice&, OnvifBase&, OnvifOther& o) { return yes(o.setHostName(QStringLiteral("cam-02"))); },
         {"SetHostname"}, {"SetHostname"}, kDevicePath, true, 2000, "true"},
        {"getGateway", false, [](OnvifDevice&, OnvifBase&, OnvifOther& o) { return o.getGateway(); },
         {"GetNetworkDefaultGateway"}, {"GetNetworkDefaultGateway"}, kDevicePath, true, 2000,
         "IPv4Address:192.168.1.1"},
        {"setGateway", false,
         [](OnvifDevice&, OnvifBase&, OnvifOther& o) { return yes(o.setGateway(QStringLiteral("192.168.1.254"))); },
         {"SetNetworkDefaultGateway"}, {"SetNetworkDefaultGateway"}, kDevicePath, true, 2000, "true"},
        {"getDns", false, [](OnvifDevice&, OnvifBase&, OnvifOther& o) { return o.getDns(); },
         {"GetDNS"}, {"GetDNS"}, kDevicePath, true, 2000,
         "IPv4Address:114.114.114.114  SearchDomain:line.local  FromDHCP:false"},
        {"setDns", false,
         [](OnvifDevice&, OnvifBase&, OnvifOther& o) {
             // The second argument is the DHCP switch as text, in the same form as in lineConfig.
             return yes(o.setDns(QStringLiteral("8.8.4.4"), QStringLiteral("false")));
         },
         {"SetDNS"}, {"SetDNS"}, kDevicePath, true, 2000, "true"},
        {"getInterface", false,
         [](OnvifDevice&, OnvifBase&, OnvifOther& o) {
             // Only the fields that describe the interface are compared; host name, gateway and
             // DNS belong to other operations, which getNetConfig calls as well.
             const OnvifNetConfig c = o.getInterface();
             return QStringList{c.name, c.hwAddress, c.ipAddress, c.dhcp, c.netmask}.join(QLatin1Char('|'));
         },
         {"GetNetworkInterfaces"}, {"GetNetworkInterfaces"}, kDevicePath, true, 2000,
         "eth0|00:12:34:56:78:9a|192.168.1.64|false|255.255.255.0"},
        {"setInterface", false,
         [](OnvifDevice&, OnvifBase&, OnvifOther& o) { return yes(o.setInterface(lineConfig())); },
         {"SetNetworkInterfaces"}, {"SetNetworkInterfaces"}, kDevicePath, true, 2000, "true"},
        {"getProtocol", false, [](OnvifDevice&, OnvifBase&, OnvifOther& o) { return o.getProtocol(); },
         {"GetNetworkProtocols"}, {"GetNetworkProtocols"}, kDevicePath, true, 2000, "Name:HTTP  Port:80"},
        {"setProtocol", false, [](OnvifDevice&, OnvifBase&, OnvifOther& o) { return yes(o.setProtocol()); },
         {}, {}, kDevicePath, true, 0, "true"},
        {"getNetConfig", false,
         [](OnvifDevice& d, OnvifBase&, OnvifOther&) { return describe(d.getNetConfig()); },
         {"GetHostname", "GetNetworkDefaultGateway", "GetDNS", "GetNetworkInterfaces"},
         {"GetHostname", "GetNetworkDefaultGateway", "GetDNS", "GetNetworkInterfaces"}, kDevicePath, true, 0,
         "cam-01|192.168.1.1|114.114.114.114|false|eth0|00:12:34:56:78:9a|192.168.1.64|false|255.255.240.0"},
        {"setNetConfig", false,
         [](OnvifDevice& d, OnvifBase&, OnvifOther&) { return yes(d.setNetConfig(lineConfig())); },
         {"SetHostname", "SetNetworkDefaultGateway", "SetDNS", "SetNetworkInterfaces"},
         {"SetHostname", "SetNetworkDefaultGateway", "SetDNS", "SetNetworkInterfaces"}, kDevicePath, true, 0,
         "true"},
        {"getDateTime", false, [](OnvifDevice& d, OnvifBase&, OnvifOther&) { return d.getDateTime(); },
         {"GetSystemDateAndTime"}, {"GetSystemDateAndTime"}, kDevicePath, true, 2000, "2024-01-02 11:04:05 CST-8"},
        {"setDateTimeManual", false,
         [](OnvifDevice& d, OnvifBase&, OnvifOther&) { return yes(d.setDateTime(kSeptember)); },
         {"SetSystemDateAndTime"}, {"SetSystemDateAndTime_manual"}, kDevicePath, true, 2000, "true"},
        {"setDateTimeNtp", false,
         [](OnvifDevice& d, OnvifBase&, OnvifOther&) { return yes(d.setDateTime(kSeptember, true)); },
         {"SetSystemDateAndTime"}, {"SetSystemDateAndTime_ntp"}, kDevicePath, true, 2000, "true"},
        {"setImageSetting", true,
         [](OnvifDevice& d, OnvifBase&, OnvifOther&) {
             // Fields not set below keep their defaults.
             OnvifImageSetting s;
             s.brightness = 50;
             // In doubles this sum is not exactly 0.3 but 0.30000000000000004 at full precision,
             // so the golden body pins how such a number is written.
             s.colorSaturation = 0.1 + 0.2;
             s.contrast = 12.5;
             s.sharpness = 100;
             s.brightnessMax = 255;
             return yes(d.setImageSetting(QStringLiteral("VideoSource_1"), s));
         },
         {"SetImagingSettings"}, {"SetImagingSettings"}, kImagingPath, true, 2000, "true"},
    };
    return table;
}


} // namespace

// The row's call runs against a fresh fixture. First its result text is compared, then each
// recorded request is matched by index with the operation and golden of the row, so a missing,
// extra or reordered request fails.
TEST_P(OperationTable, SendsTheGoldenBodyToItsAddressAndReadsTheAnswer)
{
    const OperationRow& row = GetParam();
    int skip = 0;
    // The media and imaging operations go to addresses that getServices learns; without it they
    // have nowhere to send to.
    if (row.needsServices) {
        ASSERT_TRUE(base->getServices());
        // That preparing request is recorded too and has to be left out of the comparison.
        skip = 1;
    }
    const QString result = row.call(*device, *base, *other);
    // The camera's own address is known only once it runs, so the table holds a placeholder for
    // it.
    EXPECT_EQ(result, QString::fromLatin1(row.result).replace(QStringLiteral("{base}"), camera.base()));

    const QList<QJsonObject> requests = camera.requests().mid(skip);
    // Fatal, since the loop indexes ops and goldens by request. An empty list, as in the
    // setProtocol row, demands that nothing was sent.
    ASSERT_EQ(requests.size(), row.ops.size());
    // Order counts: setNetConfig, for one, must send host name, gateway, DNS and then the
    // interface.
    for (int i = 0; i < requests.size(); ++i) {
        const QJsonObject& r = requests.at(i);
        SCOPED_TRACE(row.ops.at(i).toStdString());
        EXPECT_EQ(r.value(QStringLiteral("op")).toString(), row.ops.at(i));
        EXPECT_EQ(r.value(QStringLiteral("target")).toString(), QLatin1String(row.path));
        EXPECT_TRUE(r.value(QStringLiteral("wellFormed")).toBool());
        // Compares only the operation, not the envelope, whose token the next check judges
        // separately.
        EXPECT_EQ(recordedOperation(r), golden(row.goldens.at(i)));
        // "ok" means that the camera verified the token, "none" that there was none.
        // getCapabilities is the one row that must go out without a token.
        EXPECT_EQ(r.value(QStringLiteral("security")).toString(),
                  row.secured ? QStringLiteral("ok") : QStringLiteral("none"));
        // Without a token there is no user name to compare.
        if (row.secured) {
            EXPECT_EQ(r.value(QStringLiteral("user")).toString(), QLatin1String(kDefaultUser));
        }
    }
}

// A camera that never answers holds the operation exactly for its time-out class.
TEST_P(OperationTimeouts, SilentCameraEndsAtTheTimeOut)
{
    const OperationRow& row = GetParam();
    // Done while the camera still answers, so only the operation under test meets silence.
    if (row.needsServices) {
        ASSERT_TRUE(base->getServices());
    }
    // Silences this one operation by name. It needs a row with at least one operation, as first()
    // on an empty list is not allowed.
    camera.setKnob(row.ops.first(), {{"silence", true}});
    QElapsedTimer t;
    // Started after the preparation, so the time getServices takes is not counted.
    t.start();
    row.call(*device, *base, *other);
    const qint64 elapsed = t.elapsed();
    // Each ceiling reaches at most the next class's time-out: a 1500 ms row must end before 2000
    // and a 2000 ms row before 4500. A row that used a longer class than it claims would therefore
    // fail; the 4500 ms class has 8000.
    const int ceiling = row.timeoutMs == 1500 ? 2000 : row.timeoutMs == 2000 ? 4500 : 8000;
    // The lower bound catches a call that gives up early or never sends.
    EXPECT_GE(elapsed, row.timeoutMs);
    EXPECT_LT(elapsed, ceiling);
}

// rowName supplies the test names, so a failing row can be picked out by its operation.
INSTANTIATE_TEST_SUITE_P(DeviceManagement, OperationTable, ::testing::ValuesIn(rows()), rowName);
// The timing test silences one operation and compares one limit, so it runs only over the rows
// that singleRequestRows picks.
INSTANTIATE_TEST_SUITE_P(DeviceManagement, OperationTimeouts, ::testing::ValuesIn(singleRequestRows(rows())),
                         rowName);
