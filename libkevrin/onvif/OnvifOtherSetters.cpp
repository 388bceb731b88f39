// The setting requests of OnvifOther; their bodies are written here, every
// inserted value XML-escaped.
#include "OnvifAddress.h"
#include "OnvifDevice.h"
#include "OnvifExchange.h"
#include "OnvifNamespaces.h"
#include "OnvifOther.h"
#include "OnvifSoap.h"

#include <QLocale>

namespace {

// Pads one body line, so line(6, x) gives six blanks and then x. The indentation only shapes the
// text that is sent; the elements nest by the order of the lines in each list.
QString line(int indent, const QString& text)
{
    return QString(indent, QLatin1Char(' ')) + text;
}

// Turns a char constant of onvifns into a QString, so that it can go through QString::arg.
QString ns(const char* uri)
{
    return QLatin1String(uri);
}

// Caller text goes through here once, just before it is put into an element. A second pass would
// escape the ampersands of the first. Fixed words, date fields and numbers hold no markup
// characters and go in without it.
QString esc(const QString& value)
{
    return xmlEscaped(value);
}

QString number(double value)
{
    return shortestNumber(value);
}

} // namespace

// Shared last step of the setters. `response` does two jobs: it is the key transactChecked
// extracts, and the element whose presence proves that the camera accepted the request. A SOAP
// fault or a reply of another kind therefore ends as false.
bool OnvifOther::applySetting(const QStringList& lines, const QString& response, const QString& flag)
{
    bool confirmed = false;
    // The two false arguments say that the body is a full element rather than a bare operation
    // name, and that the key is looked up by name, not by tag.
    const QString text =
        transactChecked(lines.join(QStringLiteral("\r\n")), response, flag, false, false, &confirmed);
    // Both tests must hold: `confirmed` speaks for the XML of the reply, `text` for the key
    // extraction, which gives an empty text when nothing could be parsed.
    return confirmed && text.contains(response);
}

// With `ntp` set, the camera is told to take its time from its NTP server and `datetime` is
// ignored. Otherwise the six fields go out just as `datetime` holds them; nothing here converts
// them to another zone.
bool OnvifOther::setDateTime(const QDateTime& datetime, bool ntp)
{
    // Fields without leading zeros; see getDateTime for the fixed zone. A
    // manual setting without six fields (an invalid time) sends nothing.
    const QStringList f = datetime.toString(QStringLiteral("yyyy-M-d-h-m-s")).split(QLatin1Char('-'));
    // 5 March 2024, 07:08:09 formats as "2024-3-5-7-8-9" and splits into six parts. An invalid
    // time formats as an empty text, which splits into one part, so f.at(1) and beyond would be
    // out of range below.
    if (!ntp && f.size() != 6)
        return false;
    // A POSIX zone counts its offset west of UTC, so "CST-8" means eight hours east. In NTP mode
    // the zone known to the device object is sent back instead.
    const QString zone = ntp ? device->timeZone : QStringLiteral("CST-8");
    const QString schema = ns(onvifns::kSchema);
    QStringList lines = {
        line(4, QStringLiteral("<SetSystemDateAndTime xmlns=\"%1\">").arg(ns(onvifns::kDevice))),
        line(6, QStringLiteral("<DateTimeType>%1</DateTimeType>").arg(ntp ? QStringLiteral("NTP") : QStringLiteral("Manual"))),
        line(6, QStringLiteral("<DaylightSavings>false</DaylightSavings>")),
        line(6, QStringLiteral("<TimeZone>")),
        line(8, QStringLiteral("<TZ xmlns=\"%1\">%2</TZ>").arg(schema, esc(zone))),
        line(6, QStringLiteral("</TimeZone>")),
    };
    // The date block belongs to manual mode only and must stand between the time zone and the
    // closing tag appended after it.
    if (!ntp) {
        lines += {
            line(6, QStringLiteral("<UTCDateTime>")),
            line(8, QStringLiteral("<Date xmlns=\"%1\">").arg(schema)),
            line(10, QStringLiteral("<Year>%1</Year>").arg(f.at(0))),
            line(10, QStringLiteral("<Month>%1</Month>").arg(f.at(1))),
            line(10, QStringLiteral("<Day>%1</Day>").arg(f.at(2))),
            line(8, QStringLiteral("</Date>")),
            line(8, QStringLiteral("<Time xmlns=\"%1\">").arg(schema)),
            line(10, QStringLiteral("<Hour>%1</Hour>").arg(f.at(3))),
            line(10, QStringLiteral("<Minute>%1</Minute>").arg(f.at(4))),
            line(10, QStringLiteral("<Second>%1</Second>").arg(f.at(5))),
            line(8, QStringLiteral("</Time>")),
            line(6, QStringLiteral("</UTCDateTime>")),
        };
    }
    lines += line(4, QStringLiteral("</SetSystemDateAndTime>"));
    return applySetting(lines, QStringLiteral("SetSystemDateAndTimeResponse"), QStringLiteral("设置设备时间"));
}

// `dhcp` is written into FromDHCP as it stands, so the caller passes the XML words true or false.
// The manual address is sent in either case.
bool OnvifOther::setDns(const QString& dns, const QString& dhcp)
{
    const QString schema = ns(onvifns::kSchema);
    // Where two values go into one line, they are given to a single arg call. It fills both places
    // at once, so a percent sign followed by a digit inside a value isn't taken for a further
    // place.
    const QStringList lines = {
        line(4, QStringLiteral("<SetDNS xmlns=\"%1\">").arg(ns(onvifns::kDevice))),
        line(6, QStringLiteral("<FromDHCP>%1</FromDHCP>").arg(esc(dhcp))),
        line(6, QStringLiteral("<DNSManual>")),
        line(8, QStringLiteral("<Type xmlns=\"%1\">%2</Type>").arg(schema, QStringLiteral("IPv4"))),
        line(8, QStringLiteral("<IPv4Address xmlns=\"%1\">%2</IPv4Address>").arg(schema, esc(dns))),
        line(6, QStringLiteral("</DNSManual>")),
        line(4, QStringLiteral("</SetDNS>")),
    };
    return applySetting(lines, QStringLiteral("SetDNSResponse"), QStringLiteral("设置DNS地址"));
}

// Takes one IPv4 address as text. Its form isn't checked here, so a malformed one is left for the
// camera to refuse.
bool OnvifOther::setGateway(const QString& gateway)
{
    const QStringList lines = {
        line(4, QStringLiteral("<SetNetworkDefaultGateway xmlns=\"%1\">").arg(ns(onvifns::kDevice))),
        line(6, QStringLiteral("<IPv4Address>%1</IPv4Address>").arg(esc(gateway))),
        line(4, QStringLiteral("</SetNetworkDefaultGateway>")),
    };
    return applySetting(lines, QStringLiteral("SetNetworkDefaultGatewayResponse"), QStringLiteral("设置网关地址"));
}

bool OnvifOther::setHostName(const QString& hostname)
{
    const QStringList lines = {
        line(4, QStringLiteral("<SetHostname xmlns=\"%1\">").arg(ns(onvifns::kDevice))),
        line(6, QStringLiteral("<FromDHCP>false</FromDHCP>")),
        line(6, QStringLiteral("<Name>%1</Name>").arg(esc(hostname))),
        line(4, QStringLiteral("</SetHostname>")),
    };
    return applySetting(lines, QStringLiteral("SetHostnameResponse"), QStringLiteral("设置主机名称"));
}

// `isIp` selects both the Type word and the element that carries the server: IPv4 with
// IPv4Address, or DNS with DNSname. The two must agree, so change them together.
bool OnvifOther::setNtp(const QString& ntp, bool isIp)
{
    const QString schema = ns(onvifns::kSchema);
    const QString element = isIp ? QStringLiteral("IPv4Address") : QStringLiteral("DNSname");
    // Place %3 is used twice, for the opening and the closing tag, so that one argument names
    // both.
    const QStringList lines = {
        line(4, QStringLiteral("<SetNTP xmlns=\"%1\">").arg(ns(onvifns::kDevice))),
        line(6, QStringLiteral("<FromDHCP>false</FromDHCP>")),
        line(6, QStringLiteral("<NTPManual>")),
        line(8, QStringLiteral("<Type xmlns=\"%1\">%2</Type>").arg(schema, isIp ? QStringLiteral("IPv4") : QStringLiteral("DNS"))),
        line(8, QStringLiteral("<%3 xmlns=\"%1\">%2</%3>").arg(schema, esc(ntp), element)),
        line(6, QStringLiteral("</NTPManual>")),
        line(4, QStringLiteral("</SetNTP>")),
    };
    return applySetting(lines, QStringLiteral("SetNTPResponse"), QStringLiteral("设置NTP"));
}

// Sets a manual IPv4 address on the interface whose token is netConfig.name, so that field must
// hold the name as the camera reported it. The interface and its IPv4 part are always switched on
// and the MTU is set to 1500, whatever they were before.
bool OnvifOther::setInterface(const OnvifNetConfig& netConfig)
{
    const QString schema = ns(onvifns::kSchema);
    const QStringList lines = {
        line(4, QStringLiteral("<SetNetworkInterfaces xmlns=\"%1\">").arg(ns(onvifns::kDevice))),
        line(6, QStringLiteral("<InterfaceToken>%1</InterfaceToken>").arg(esc(netConfig.name))),
        line(6, QStringLiteral("<NetworkInterface>")),
        line(8, QStringLiteral("<Enabled xmlns=\"%1\">true</Enabled>").arg(schema)),
        line(8, QStringLiteral("<MTU xmlns=\"%1\">1500</MTU>").arg(schema)),
        line(8, QStringLiteral("<IPv4 xmlns=\"%1\">").arg(schema)),
        line(10, QStringLiteral("<Enabled>true</Enabled>")),
        line(10, QStringLiteral("<Manual>")),
        line(12, QStringLiteral("<Address>%1</Address>").arg(esc(netConfig.ipAddress))),
        line(12, QStringLiteral("<PrefixLength>%1</PrefixLength>").arg(netmaskToPrefix(netConfig.netmask))),
        line(10, QStringLiteral("</Manual>")),
        line(10, QStringLiteral("<DHCP>%1</DHCP>").arg(esc(netConfig.dhcp))),
        line(8, QStringLiteral("</IPv4>")),
        line(6, QStringLiteral("</NetworkInterface>")),
        line(4, QStringLiteral("</SetNetworkInterfaces>")),
    };
    return applySetting(lines, QStringLiteral("SetNetworkInterfacesResponse"), QStringLiteral("设置网卡信息"));
}

// Sends all four values each time, so a caller who wants to change one must fill in the others
// with their present values first.
bool OnvifOther::setImageSetting(const QString& videoSource, const OnvifImageSetting& s)
{
    const QString schema = ns(onvifns::kSchema);
    const QStringList lines = {
        line(4, QStringLiteral("<SetImagingSettings xmlns=\"%1\">").arg(ns(onvifns::kImaging))),
        line(6, QStringLiteral("<VideoSourceToken>%1</VideoSourceToken>").arg(esc(videoSource))),
        line(6, QStringLiteral("<ImagingSettings>")),
        line(8, QStringLiteral("<Brightness xmlns=\"%1\">%2</Brightness>").arg(schema, number(s.brightness))),
        line(8, QStringLiteral("<ColorSaturation xmlns=\"%1\">%2</ColorSaturation>").arg(schema, number(s.colorSaturation))),
        line(8, QStringLiteral("<Contrast xmlns=\"%1\">%2</Contrast>").arg(schema, number(s.contrast))),
        line(8, QStringLiteral("<Sharpness xmlns=\"%1\">%2</Sharpness>").arg(schema, number(s.sharpness))),
        line(6, QStringLiteral("</ImagingSettings>")),
        line(6, QStringLiteral("<ForcePersistence>true</ForcePersistence>")),
        line(4, QStringLiteral("</SetImagingSettings>")),
    };
    // This flag is more than a label: transact picks the imaging address instead of the device
    // address by it. With another text the request would go to the wrong service.
    return applySetting(lines, QStringLiteral("SetImagingSettingsResponse"), QStringLiteral("设置图片参数"));
}

// Applies a whole network setup in four requests, one after another. The requests aren't undone
// when a later one fails.
bool OnvifOther::setNetConfig(const OnvifNetConfig& netConfig)
{
    // An incomplete setup sends nothing at all. DNS isn't among the required fields.
    if (netConfig.hostName.isEmpty() || netConfig.ipAddress.isEmpty() || netConfig.netmask.isEmpty()
        || netConfig.gateway.isEmpty())
        return false;
    // The interface comes last, since a new IP address can make the camera unreachable at the
    // address these requests are posted to. The result is that of the interface request alone.
    setHostName(netConfig.hostName);
    setGateway(netConfig.gateway);
    setDns(netConfig.dns, netConfig.dnsFromDhcp);
    return setInterface(netConfig);
}

bool OnvifOther::setProtocol()
{
    return true;
}
