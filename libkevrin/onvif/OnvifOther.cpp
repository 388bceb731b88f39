/*
 * Sends SOAP requests to one camera and flattens each answer into "key:value" entries joined by
 * two spaces. Simple getters return that text as it is, while the network and time readers split
 * it again and pick values by position, so the order of the requested keys and the number of
 * entries matter to them. Requests go through transactChecked, which takes header and addresses
 * from the owning device; getDateTime also writes the camera's zone back to that device.
 */
#include "OnvifOther.h"
#include "OnvifAddress.h"
#include "OnvifDevice.h"
#include "OnvifDeviceTime.h"
#include "OnvifExchange.h"
#include "OnvifPosixZone.h"
#include "OnvifQuery.h"
#include "OnvifSoap.h"

#include "KText.h"
#include "Logger.h"

LOGGING_CATEGORY("kevrin")

namespace {

constexpr int kTimeout = 2000;
// Joins the entries in transactChecked and splits them in the readers, so both sides have to use
// this one constant.
const QString kSeparator = QStringLiteral("  ");
const QString kNotFound = QStringLiteral("-1");

// A zone text came from the camera: the log gets a bounded, one-line copy.
constexpr size_t kMaxLoggedZoneBytes = 64;

} // namespace

// The owner is also the QObject parent, so it deletes this object and the plain device pointer
// needs no release here.
OnvifOther::OnvifOther(OnvifDevice* owner)
    : QObject(owner)
    , device(owner)
{
}

QString OnvifOther::transact(const QString& body, const QString& keys, const QString& flag, bool emptyElement,
                             bool byTag)
{
    return transactChecked(body, keys, flag, emptyElement, byTag, nullptr);
}

// An empty result means that nothing was sent or the answer was not parsed; a bare "Key:" means a
// parsed answer with none of the keys. For keys "Name|Port" with values HTTP and 80 the result is
// "Name:HTTP  Port:80".
QString OnvifOther::transactChecked(const QString& body, const QString& keys, const QString& flag,
                                    bool emptyElement, bool byTag, bool* confirmed, QByteArray* parsedAnswer)
{
    if (confirmed)
        *confirmed = false;
    if (body.isEmpty() || keys.isEmpty())
        return QString();
    const QString envelope = buildSoapEnvelope(device->getHeader(), body, emptyElement);
    // The flag is more than a label: one containing this word sends the request to the imaging
    // address, so rewording a flag can redirect its request.
    const QString addr = flag.contains(QStringLiteral("图片")) ? device->imagingAddr : device->onvifAddr;
    OnvifQuery query;
    const OnvifAnswer answer = exchangeWith(device, addr, envelope.toUtf8(), kTimeout, flag, query);
    if (!answer.parsed)
        return QString();
    // Copied before the keys are looked up, so a caller gets the raw answer even when fields are
    // missing; after a failure its array is left untouched.
    if (parsedAnswer)
        *parsedAnswer = query.data;

    const QStringList names = keys.split(QLatin1Char('|'));
    QStringList entries;
    // A key without a value leaves no gap, so later entries move forward. Readers that index by
    // position therefore check the count first.
    for (const QString& name : names) {
        const QString value = byTag ? query.getValueByTag(name) : query.getValueByName(name);
        if (value != kNotFound)
            entries.append(name + QLatin1Char(':') + value);
    }
    if (entries.isEmpty())
        entries.append(names.first() + QLatin1Char(':'));
    // Only the first key decides the confirmation, so its place in the list matters.
    if (confirmed)
        *confirmed = answer.checked && answerHolds(query.document, names.first());
    return entries.join(kSeparator);
}

// Cuts out the key with its colon and keeps colons inside the value:
// "tt:HwAddress:00:11:22:33:44:55" gives "00:11:22:33:44:55". It works on a copy because remove()
// changes the string in place.
QString OnvifOther::valueOfKey(const QString& text, const QString& key)
{
    return QString(text).remove(key + QLatin1Char(':'));
}

// Suits values without a colon of their own, as everything up to the last one is dropped:
// "tt:Year:2024" gives "2024". Text without a colon comes back whole.
QString OnvifOther::lastValue(const QString& text)
{
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    return colon < 0 ? text : text.mid(colon + 1);
}

QString OnvifOther::systemReboot()
{
    return transact(QStringLiteral("SystemReboot"), QStringLiteral("Message"), QStringLiteral("重启设备"), true, false);
}

QString OnvifOther::hardReset()
{
    return transact(QStringLiteral("HardReset"), QStringLiteral("Message"), QStringLiteral("复位硬件"), true, false);
}

QString OnvifOther::getZeroConfig()
{
    return transact(QStringLiteral("GetZeroConfiguration"), QStringLiteral("InterfaceToken|Enabled|Addresses"),
                    QStringLiteral("获取自动配置参数"), true, false);
}

QString OnvifOther::getNtp()
{
    return transact(QStringLiteral("GetNTP"), QStringLiteral("DNSname|IPv4Address"), QStringLiteral("获取NTP"), true,
                    false);
}

QString OnvifOther::getHostName()
{
    return transact(QStringLiteral("GetHostname"), QStringLiteral("Name"), QStringLiteral("获取主机名称"), true, false);
}

QString OnvifOther::getGateway()
{
    return transact(QStringLiteral("GetNetworkDefaultGateway"), QStringLiteral("IPv4Address"),
                    QStringLiteral("获取网关地址"), true, false);
}

QString OnvifOther::getDns()
{
    return transact(QStringLiteral("GetDNS"), QStringLiteral("IPv4Address|SearchDomain|FromDHCP"),
                    QStringLiteral("获取DNS地址"), true, false);
}

QString OnvifOther::getProtocol()
{
    return transact(QStringLiteral("GetNetworkProtocols"), QStringLiteral("Name|Port"), QStringLiteral("获取支持协议"),
                    true, false);
}

// The caller must pass at least four parts in the order name, hardware address, address, DHCP,
// since at() does no recovery on a short list.
void OnvifOther::readInterface(const QStringList& parts, OnvifNetConfig& config)
{
    config.name = valueOfKey(parts.at(0), QStringLiteral("tt:Name"));
    config.hwAddress = valueOfKey(parts.at(1), QStringLiteral("tt:HwAddress"));
    config.ipAddress = valueOfKey(parts.at(2), QStringLiteral("tt:Address"));
    config.dhcp = valueOfKey(parts.at(3), QStringLiteral("tt:DHCP"));
}

OnvifNetConfig OnvifOther::getInterface()
{
    OnvifNetConfig config;
    const QStringList parts = transact(QStringLiteral("GetNetworkInterfaces"),
                                       QStringLiteral("tt:Name|tt:HwAddress|tt:Address|tt:DHCP"),
                                       QStringLiteral("获取网卡信息"), true, true)
                                  .split(kSeparator);
    // All or nothing: if one of the four fields is missing, the config keeps its defaults.
    if (parts.size() == 4)
        readInterface(parts, config);
    return config;
}

// Makes four separate exchanges, each filling its own fields, so one that fails does not stop the
// others.
OnvifNetConfig OnvifOther::getNetConfig()
{
    OnvifNetConfig config;
    QStringList parts = transact(QStringLiteral("GetHostname"), QStringLiteral("Name"), QStringLiteral("获取主机名称"),
                                 true, false)
                            .split(kSeparator);
    // An empty answer also splits into one part, and hostName then becomes empty instead of
    // keeping its default.
    if (parts.size() == 1)
        config.hostName = lastValue(parts.at(0));

    parts = transact(QStringLiteral("GetNetworkDefaultGateway"), QStringLiteral("IPv4Address"),
                     QStringLiteral("获取网关地址"), true, false)
                .split(kSeparator);
    if (parts.size() == 1)
        config.gateway = lastValue(parts.at(0));

    parts = transact(QStringLiteral("GetDNS"), QStringLiteral("IPv4Address|SearchDomain|FromDHCP"),
                     QStringLiteral("获取NDS地址"), true, false)
                .split(kSeparator);
    if (parts.size() >= 2) {
        config.dns = lastValue(parts.at(0));
        // FromDHCP is found by its prefix because its position varies: it comes second when the
        // camera names no search domain, third when it does.
        for (const QString& part : parts)
            if (part.startsWith(QLatin1String("FromDHCP:")))
                config.dnsFromDhcp = lastValue(part);
    }

    parts = transact(QStringLiteral("GetNetworkInterfaces"),
                     QStringLiteral("tt:Name|tt:HwAddress|tt:Address|tt:DHCP|tt:PrefixLength"),
                     QStringLiteral("获取网卡信息"), true, true)
                .split(kSeparator);
    // The prefix length is the fifth key; a length of 24 corresponds to the netmask 255.255.255.0.
    if (parts.size() == 5) {
        readInterface(parts, config);
        config.netmask = prefixToNetmask(valueOfKey(parts.at(4), QStringLiteral("tt:PrefixLength")).toInt());
    }
    return config;
}

// A camera names its UTC date and time and its POSIX zone; the time shown is
// its wall-clock time in that zone, daylight saving included, or in its
// standard time with a Warning when the daylight-saving part cannot be
// followed. Only an answer without both, or with no POSIX zone, falls back to
// the line's old rule: the first date and time fields, taken as UTC and shifted
// to China time (UTC+8) unless the zone says "GMT-08". A manual setDateTime
// sends UTC fields with the zone "CST-8" to match.
QString OnvifOther::getDateTime()
{
    QByteArray body;
    const QString answer =
        transactChecked(QStringLiteral("GetSystemDateAndTime"),
                        QStringLiteral("tt:Year|tt:Month|tt:Day|tt:Hour|tt:Minute|tt:Second|tt:TZ"),
                        QStringLiteral("获取设备时间"), true, true, nullptr, &body);
    const QString shownFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    // Reads the raw answer, because the joined text does not tell which of the camera's dates a
    // field came from.
    const OnvifCameraTime camera = readCameraTime(body);
    if (camera.utc.isValid() && !camera.zone.isEmpty()) {
        PosixZone zone;
        QString why;
        const PosixZoneRead read = readPosixZone(camera.zone, &zone, &why);
        if (read != PosixZoneRead::Full)
            LOG_WARNING("(onvoth) camera time zone \"%s\" cannot be followed (%s): its time is shown %s",
                        qPrintable(kLogText(camera.zone, kMaxLoggedZoneBytes)), qPrintable(why),
                        read == PosixZoneRead::StandardOnly ? "in standard time" : "by the fallback rule");
        if (read != PosixZoneRead::Unreadable) {
            device->timeZone = camera.zone;
            // POSIX zones count westward, so "CST-8" lies 28800 seconds east: 20:00 UTC on 1
            // January is shown as 04:00 on 2 January.
            const int east = posixZoneOffsetAt(zone, camera.utc.toSecsSinceEpoch());
            return camera.utc.addSecs(east).toString(shownFormat) + QLatin1Char(' ') + camera.zone;
        }
    }

    const QStringList parts = answer.split(kSeparator);
    // Seven keys were asked for; with fewer entries the positions below would be wrong, so the
    // joined text is returned unchanged.
    if (parts.size() != 7)
        return answer;
    QStringList v;
    for (int i = 0; i < 6; ++i)
        v.append(lastValue(parts.at(i)));
    // Skips the six characters of "tt:TZ:". lastValue would turn "GMT-08:00" into "00".
    const QString zone = parts.at(6).mid(6);
    device->timeZone = zone;

    // The single-letter month and day accept unpadded numbers such as 2024-1-5.
    const QDate date = QDate::fromString(QStringLiteral("%1-%2-%3").arg(v.at(0), v.at(1), v.at(2)),
                                         QStringLiteral("yyyy-M-d"));
    const QTime time = QTime::fromString(QStringLiteral("%1:%2:%3").arg(v.at(3), v.at(4), v.at(5)),
                                         QStringLiteral("h:m:s"));
    QDateTime when(date, time, Qt::UTC);
    if (!when.isValid())
        return answer;
    // Eight hours in seconds; adding them to the full date and time also carries the day, month
    // and year over.
    if (!zone.contains(QLatin1String("GMT-08")))
        when = when.addSecs(28800);
    return when.toString(shownFormat) + QLatin1Char(' ') + zone;
}
