/*
 * Builds the list of connected adapters by merging what getifaddrs reports into one record per
 * kernel interface index, then filtering those records and filling in the rest. Alias and wireless
 * markers come from sysfs, default gateways from the text of the kernel's route table. read()
 * drives the other functions and keeps nothing between calls, so each call gives a fresh picture.
 */
#include "NetAdapterList.h"

#include "Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <arpa/inet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <map>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>

LOGGING_CATEGORY("kevrin")

namespace NetAdapterList {
namespace {

constexpr qint64 kMaxRouteTable = 1 << 20;
constexpr qint64 kMaxAlias = 256;

// Collects one interface's facts across several getifaddrs records: the link-layer record brings
// the MAC and hardware type, each IPv4 record one address.
struct Interface {
    unsigned flags = 0;
    bool wirelessType = false;
    int macLength = 0;
    uint8_t mac[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    QVector<QPair<QString, QString>> addresses;
};

QString ipv4Text(const sockaddr* sa)
{
    if (!sa || sa->sa_family != AF_INET)
        return QStringLiteral("0.0.0.0");
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
    return QString::fromLatin1(buf);
}

QString hexAddrText(const QByteArray& hex, bool* ok)
{
    // The route table prints addresses as the 32-bit value in host order.
    uint32_t v = hex.toUInt(ok, 16);
    if (!*ok || hex.size() != 8)
        return QString();
    char buf[INET_ADDRSTRLEN] = {};
    in_addr a{};
    // The value goes in unswapped: on a little-endian machine 0101A8C0 is stored as the bytes C0
    // A8 01 01, which reads 192.168.1.1.
    a.s_addr = v;
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return QString::fromLatin1(buf);
}

QByteArray readBounded(const QString& path, qint64 limit)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.read(limit);
}

QString description(const QString& name)
{
    QString alias = QString::fromUtf8(readBounded("/sys/class/net/" + name + "/ifalias", kMaxAlias)).trimmed();
    return alias.isEmpty() ? name : alias;
}

QByteArray routeTable()
{
    // The thread's own view follows the namespace the monitor runs in.
    QByteArray t = readBounded(QStringLiteral("/proc/thread-self/net/route"), kMaxRouteTable);
    // /proc/net follows the process's main thread, so it is the second choice, for when the
    // thread's own file yields nothing.
    return t.isEmpty() ? readBounded(QStringLiteral("/proc/net/route"), kMaxRouteTable) : t;
}

} // namespace

// Blank items vanish: "eth0, ,wlan0" gives eth0 and wlan0. A value of only commas and blanks gives
// an empty list, which read() takes as no restriction.
QStringList allowList()
{
    QStringList names;
    const char* env = getenv("ZENDREL_ADAPTERS");
    if (!env)
        return names;
    for (const QString& n : QString::fromUtf8(env).split(QLatin1Char(','))) {
        QString t = n.trimmed();
        if (!t.isEmpty())
            names << t;
    }
    return names;
}

QVector<QPair<QString, QString>> gatewaysFromRouteTable(const QByteArray& table, const QString& name)
{
    QVector<QPair<QString, QString>> out;
    const QList<QByteArray> lines = table.split('\n');
    for (int i = 1; i < lines.size(); ++i) {   // the first line names the columns
        // simplified() turns the tabs and padding into single blanks, so the fields are 0
        // interface, 1 destination, 2 gateway, 3 flags and 7 mask.
        const QList<QByteArray> f = lines[i].simplified().split(' ');
        if (f.size() < 8 || QString::fromUtf8(f[0]) != name)
            continue;
        bool okDest, okGw, okFlags, okMask;
        QString dest = hexAddrText(f[1], &okDest);
        QString gw = hexAddrText(f[2], &okGw);
        unsigned flags = f[3].toUInt(&okFlags, 16);
        QString mask = hexAddrText(f[7], &okMask);
        if (!okDest || !okGw || !okFlags || !okMask)
            continue;
        const unsigned up = 0x1, gateway = 0x2;
        // Flags 0003 with destination 00000000 mark a usable default route; a directly attached
        // network has 0001 and is passed over.
        if ((flags & (up | gateway)) == (up | gateway) && dest == QLatin1String("0.0.0.0"))
            out.append(qMakePair(gw, mask));
    }
    if (out.isEmpty())
        out.append(qMakePair(QStringLiteral("0.0.0.0"), QStringLiteral("0.0.0.0")));
    return out;
}

bool isWireless(const QString& name, const QString& sysClassNet)
{
    // The name becomes part of a path, so one that could lead out of sysClassNet is refused.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return false;
    QDir dir(sysClassNet + QLatin1Char('/') + name);
    return QFileInfo::exists(dir.filePath("wireless")) || QFileInfo::exists(dir.filePath("phy80211"));
}

int read(QVector<NetAdapter>& out)
{
    out.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        LOG_ERROR("(nwmnt) get network connections err %d", errno);
        return -1;
    }
    // Keyed by kernel index, so an interface's records meet in one entry and the result comes out
    // in index order.
    std::map<unsigned, std::pair<QString, Interface>> byIndex;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_name || !a->ifa_addr)
            continue;
        // Extra addresses may carry a label such as "eth0:1"; they belong to eth0.
        QString name = QString::fromUtf8(a->ifa_name).section(QLatin1Char(':'), 0, 0);
        // Zero means the name no longer resolves, for instance because the interface went away
        // since getifaddrs ran.
        unsigned index = if_nametoindex(name.toUtf8().constData());
        if (index == 0)
            continue;
        auto& entry = byIndex[index];
        entry.first = name;
        Interface& itf = entry.second;
        itf.flags |= a->ifa_flags;
        if (a->ifa_addr->sa_family == AF_PACKET) {
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
            // Hardware addresses can be longer than mac, 20 bytes on InfiniBand, so the copy stops
            // at 8.
            itf.macLength = ll->sll_halen < 8 ? ll->sll_halen : 8;
            memcpy(itf.mac, ll->sll_addr, size_t(itf.macLength));
            // These types appear in monitor mode; ordinary Wi-Fi reports the Ethernet type, hence
            // the later isWireless() check.
            itf.wirelessType = ll->sll_hatype == ARPHRD_IEEE80211 || ll->sll_hatype == ARPHRD_IEEE80211_PRISM
                               || ll->sll_hatype == ARPHRD_IEEE80211_RADIOTAP;
        } else if (a->ifa_addr->sa_family == AF_INET) {
            itf.addresses.append(qMakePair(ipv4Text(a->ifa_addr), ipv4Text(a->ifa_netmask)));
        }
    }
    freeifaddrs(list);

    const QStringList allowed = allowList();
    QByteArray routes;
    for (const auto& [index, entry] : byIndex) {
        Q_UNUSED(index);
        const QString& name = entry.first;
        const Interface& itf = entry.second;
        if (!allowed.isEmpty() ? !allowed.contains(name) : (itf.flags & IFF_LOOPBACK) != 0)
            continue;
        if (!(itf.flags & IFF_UP) || !(itf.flags & IFF_RUNNING))
            continue;
        if (routes.isEmpty())
            routes = routeTable();
        NetAdapter ad;
        ad.type = itf.wirelessType || isWireless(name) ? 1 : 0;
        ad.name = name;
        ad.description = description(name);
        ad.macLength = itf.macLength;
        memcpy(ad.mac, itf.mac, sizeof ad.mac);
        // Up and running is a connection even without an IPv4 address; it is
        // then listed at 0.0.0.0, where searches that need no address run.
        ad.ipAddresses = itf.addresses;
        if (ad.ipAddresses.isEmpty())
            ad.ipAddresses.append(qMakePair(QStringLiteral("0.0.0.0"), QStringLiteral("0.0.0.0")));
        ad.gateways = gatewaysFromRouteTable(routes, name);
        out.append(ad);
    }
    return 0;
}

} // namespace NetAdapterList
