#include "OnvifAddress.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <random>

TEST(OnvifAddress, FindAndCheckIPv4Texts)
{
    struct Case {
        const char* text;
        const char* found;
        bool whole;
    };
    const Case cases[] = {
        {"http://192.168.1.10:80/onvif/device_service", "192.168.1.10", false},
        {"10.0.0.1", "10.0.0.1", true},
        {"010.000.000.001", "010.000.000.001", true},
        {"no address here", "no address here", false},
        {"http://[fe80::1]/onvif", "http://[fe80::1]/onvif", false},
        {"1.2.3.256", "1.2.3.25", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(findIPv4Address(c.text), c.found);
        EXPECT_EQ(isIPv4Address(c.text), c.whole);
    }
    EXPECT_FALSE(isIPv4Address(findIPv4Address("no address here")));
    EXPECT_FALSE(isIPv4Address("1.2.3.4 "));
    EXPECT_FALSE(isIPv4Address("1.2.3.4.5"));
    EXPECT_FALSE(isIPv4Address("1.2.3.1000"));
    EXPECT_TRUE(isIPv4Address("255.255.255.255"));
}

TEST(OnvifAddress, NetmasksAndPrefixes)
{
    struct Case {
        const char* mask;
        int prefix;
    };
    const Case roundTrip[] = {{"255.255.255.255", 32}, {"255.255.255.0", 24}, {"255.255.0.0", 16},
                              {"255.0.0.0", 8}, {"255.255.240.0", 20}, {"255.255.255.252", 30},
                              {"128.0.0.0", 1}};
    for (const Case& c : roundTrip) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(netmaskToPrefix(c.mask), c.prefix);
        EXPECT_EQ(prefixToNetmask(c.prefix), c.mask);
    }
    EXPECT_EQ(netmaskToPrefix("255.0.255.0"), 8) << "ones after a gap do not count";
    EXPECT_EQ(netmaskToPrefix("255.255"), 0);
    EXPECT_EQ(netmaskToPrefix("511.255.0.0"), 16) << "low eight bits of each part";
    EXPECT_EQ(prefixToNetmask(33), "255.255.255.255");
    EXPECT_EQ(prefixToNetmask(0), "0.0.0.0");
    EXPECT_EQ(prefixToNetmask(-3), "0.0.0.0");
}

TEST(OnvifAddress, PackedAddressesAndItems)
{
    EXPECT_EQ(ipv4ToText(static_cast<int>(0xC0A8010Au)), "192.168.1.10");
    EXPECT_EQ(textToIpv4("192.168.1.10"), 0xC0A8010Au);
    EXPECT_EQ(textToIpv4("192.168.1"), 0u);
    EXPECT_EQ(textToIpv4("300.1.1.1"), 0u);
    EXPECT_EQ(splitItem("  a  b\tc ", 1), "b\tc");
    EXPECT_EQ(splitItem("a b", 2), "");
    EXPECT_EQ(splitItem("a b", -1), "");
}

// Texts and log lines name an address without its login: its user info, and
// the values of the query parameters that carry a user name or password.
TEST(OnvifAddress, ShownAddressesHoldNoCredentials)
{
    const struct {
        const char* address;
        const char* shown;
    } rows[] = {
        {"http://192.168.1.10/onvif/device_service", "http://192.168.1.10/onvif/device_service"},
        {"http://admin:pw@192.168.1.10:8080/onvif", "http://192.168.1.10:8080/onvif"},
        {"http://192.168.1.10/snap.cgi?user=admin&pwd=S3cret", "http://192.168.1.10/snap.cgi?user=***&pwd=***"},
        {"http://h/s?chn=1&PassWord=a&USERNAME=b&passwd=c&Pass=d",
         "http://h/s?chn=1&PassWord=***&USERNAME=***&passwd=***&Pass=***"},
        {"http://h/s?p%77d=a&x=1", "http://h/s?p%77d=***&x=1"},
        {"http://h/s?chn=1;pwd=a;b&size=2", "http://h/s?chn=1;pwd=***&size=2"},
        {"http://h/s?pwd=a#b", "http://h/s?pwd=***"},
        {"http://h/s?pwd=&x=1", "http://h/s?pwd=***&x=1"},
        {"http://h/s?password&users=1&pwdx=2&x=pwd", "http://h/s?password&users=1&pwdx=2&x=pwd"},
        {"rtsp://u:p@h:554/ch1?user=a", "rtsp://h:554/ch1?user=***"},
        {"http://h/a@b", "http://h/a@b"},
        // A password holding a raw '/', '?', '#' or '@' ends at the last '@' before the host.
        {"http://admin:pa?ss@10.0.0.5/onvif", "http://10.0.0.5/onvif"},
        {"http://admin:pa/ss@host/", "http://host/"},
        {"http://admin:pa#ss@host/", "http://host/"},
        {"http://admin:12/34@10.0.0.5:8080/onvif", "http://10.0.0.5:8080/onvif"},
        {"http://admin:1#2?3/4@[fe80::1]:80/x", "http://[fe80::1]:80/x"},
        {"http://admin:p@ss/x@10.0.0.5/onvif", "http://10.0.0.5/onvif"},
        {"rtsp://admin:a/b?c#d@10.0.0.5/ch1?user=u&pwd=p", "rtsp://10.0.0.5/ch1?user=***&pwd=***"},
        // An '@' in the path or query of an address without user info stays.
        {"http://host/path?mail=a@b", "http://host/path?mail=a@b"},
        {"http://10.0.0.5:8080/onvif?mail=a:b@c", "http://10.0.0.5:8080/onvif?mail=a:b@c"},
        {"http://admin:pw@cam/snap?pwd=P@ss", "http://cam/snap?pwd=***"},
        // Read two ways (a host "localhost" or a user "localhost"): masked as user info.
        {"http://localhost:8080/x?at=a@b", "http://b"},
        // A raw '&' inside a masked value: the value runs to the next "&name=".
        {"http://h/s?pwd=Sec&ret!&x=1", "http://h/s?pwd=***&x=1"},
        {"http://h/s?user=a&b&pwd=c&d;e&f=1", "http://h/s?user=***&pwd=***&f=1"},
        {"http://h/s?pwd=Sec&ret", "http://h/s?pwd=***"},
        {"http://admin:pa?ss@10.0.0.5/snap?pwd=Sec&ret!&x=1", "http://10.0.0.5/snap?pwd=***&x=1"},
        {"admin:pa/ss@10.0.0.5/onvif", "10.0.0.5/onvif"},
        // A "://" after the start belongs to a value or a password, not to a scheme.
        {"cam.local/a?user=u&pwd=Secret://y", "cam.local/a?user=***&pwd=***"},
        {"http://cam.local/a?user=u&pwd=Secret://y", "http://cam.local/a?user=***&pwd=***"},
        {"10.0.0.5/snap?x=1&pwd=a://b&y=2", "10.0.0.5/snap?x=1&pwd=***&y=2"},
        {"admin:pa://ss@10.0.0.5/onvif", "10.0.0.5/onvif"},
        {"cam/a?pwd=://", "cam/a?pwd=***"},
        {"rtsp+tcp://u:p@h/a?q=x://y&pwd=z", "rtsp+tcp://h/a?q=x://y&pwd=***"},
        // Percent-encoded names read as the names they stand for; a stray '%' changes nothing.
        {"http://h/s?%70%77%64=a&x=1", "http://h/s?%70%77%64=***&x=1"},
        {"http://h/s?%50WD=a", "http://h/s?%50WD=***"},
        {"http://h/s?%70wd=Secret%off", "http://h/s?%70wd=***"},
        {"http://h/s?a=%&%70wd=Secret", "http://h/s?a=%&%70wd=***"},
        {"h/s?%%70wd=a&pass%77ord=b%", "h/s?%%70wd=a&pass%77ord=***"},
        // A parameter starts after a further '?' or a '#', and after an escaped '&', ';' or '?'.
        {"http://h/a?b?pwd=Secret", "http://h/a?b?pwd=***"},
        {"http://h/a?b?c?User=u&x=1", "http://h/a?b?c?User=***&x=1"},
        {"http://h/a?x=1#pwd=Secret", "http://h/a?x=1#pwd=***"},
        {"http://h/a?x=1%26pwd=Secret&y=2", "http://h/a?x=1%26pwd=***&y=2"},
        {"http://h/a?x=1%3bpwd=Secret", "http://h/a?x=1%3bpwd=***"},
        {"http://h/a?b%3Fpwd%3DSecret", "http://h/a?b%3Fpwd%3D***"},
        {"http://h/a%3Fpwd=Secret", "http://h/a%3Fpwd=***"},
        {"http://h/a?b?x=1#y&z=%26w%3D", "http://h/a?b?x=1#y&z=%26w%3D"},
        // A login in the path, after a ';' or a '#' without a query, or behind separators escaped twice.
        {"rtsp://192.168.1.10:554/user=admin&password=Secret1&channel=1&stream=0.sdp",
         "rtsp://192.168.1.10:554/user=***&password=***&channel=1&stream=0.sdp"},
        {"rtsp://admin:pw@10.0.0.5/ch/User=a;PWD=b&channel=1", "rtsp://10.0.0.5/ch/User=***&channel=1"},
        {"http://h/a;pwd=Secret4", "http://h/a;pwd=***"},
        {"http://h/a#pwd=Secret3", "http://h/a#pwd=***"},
        {"http://h/pwd=Secret/snap.cgi?x=1", "http://h/pwd=***"},
        {"http://h/a%2Fpwd=Secret", "http://h/a%2Fpwd=***"},
        {"http://h/a?a=1%2526pwd%253DSecret", "http://h/a?a=1%2526pwd%253D***"},
        {"http://h/a%253Bpass%253DSecret&x=1", "http://h/a%253Bpass%253D***&x=1"},
        {"rtsp://10.0.0.5:554/channel=1&stream=0.sdp;x=2#top", "rtsp://10.0.0.5:554/channel=1&stream=0.sdp;x=2#top"},
        {"http://h/users=1/pwdx=2%2526b%253D#c", "http://h/users=1/pwdx=2%2526b%253D#c"},
        // One slash after the scheme reads as two.
        {"http:/admin:ab?pwd=Secret@10.0.0.5/x", "http:/10.0.0.5/x"},
        {"rtsp:/u:p@h/a?user=u", "rtsp:/h/a?user=***"},
        {"http:/10.0.0.5/a/user=u&b=1", "http:/10.0.0.5/a/user=***&b=1"},
        {"", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.address);
        EXPECT_EQ(addressWithoutCredentials(QLatin1String(row.address)).toStdString(), row.shown);
    }
}

namespace {

// Addresses a camera or a setting may give, built from pieces: a scheme (one
// slash at times), a host, a path, parameters in the path, a query and a part
// after a '#', whose parameters are parted by any separator a camera may
// split at, raw or escaped once or twice.
class AddressMaker
{
public:
    explicit AddressMaker(unsigned seed)
        : random(seed)
    {
    }

    // An address that carries `secret` as the value of one parameter that
    // names a user or password, in its query, in its path or after a '#', or
    // as the password of its user info; none when `secret` is empty.
    QString make(const QString& secret)
    {
        static const QStringList schemes = {"http://", "rtsp://", "", "http:/"};
        static const QStringList hosts = {"10.0.0.5", "cam.local:8080", "[fe80::1]:80", "h"};
        static const QStringList paths = {"", "/", "/snap.cgi", "/a/b", "/onvif/device_service"};
        static const QStringList separators = {"&",   ";",   "?",   "#",     "%26",   "%3B",
                                               "%3b", "%3F", "%3f", "%2526", "%253B", "%253F"};
        static const QStringList pathSeparators = {"&", ";", "%26", "%2526"};
        const QString credential = secret.isEmpty() ? QString() : credentialName() + equals() + secret;
        const int place = int(pick(4));   // 0 the query, 1 the path, 2 after a '#', 3 the user info
        QString address = schemes.at(int(pick(schemes.size())));
        // A password may hold what reads as a query when the scheme is not seen ("http:/u:p?pwd=p@h").
        if (place == 3 && !secret.isEmpty())
            address += "admin:" + secret + (pick(2) ? "?pwd=" + secret : QString()) + "@";
        address += hosts.at(int(pick(hosts.size()))) + paths.at(int(pick(paths.size())));
        if (place == 1 || pick(2))
            address += "/" + parameters(place == 1 ? credential : QString(), pathSeparators);
        if (place == 0 || pick(3))
            address += (pick(2) ? "?" : "?b?") + parameters(place == 0 ? credential : QString(), separators);
        if (place == 2 || pick(4) == 0)
            address += "#" + parameters(place == 2 ? credential : QString(), pathSeparators);
        return address;
    }

    // A password: it may hold any character but a '&' or '%', which would
    // part it where the README says a shown value ends.
    QString secret()
    {
        static const QString tail = QStringLiteral("!$*/:@?#;=,+ ");
        QString s = QStringLiteral("S3cr3t");
        for (int n = int(pick(4)); n > 0; --n)
            s += tail.at(int(pick(tail.size())));
        return s;
    }

private:
    unsigned pick(int below) { return std::uniform_int_distribution<unsigned>(0, unsigned(below) - 1)(random); }

    // A user or password parameter's name in any case, one letter of it escaped at times.
    QString credentialName()
    {
        static const QStringList names = {"pwd", "pass", "passwd", "password", "user", "username"};
        QString name = names.at(int(pick(names.size())));
        for (QChar& c : name)
            c = pick(2) ? c.toUpper() : c;
        if (pick(3) == 0) {
            const int at = int(pick(name.size()));
            name.replace(at, 1, QStringLiteral("%%1").arg(name.at(at).unicode(), 2, 16, QLatin1Char('0')));
        }
        return name;
    }

    QString equals()
    {
        static const QStringList forms = {"=", "=", "%3D", "%253D"};
        return forms.at(int(pick(forms.size())));
    }

    // Up to five parameters, `credential` among them when it is not empty,
    // parted by any of `separators`.
    QString parameters(const QString& credential, const QStringList& separators)
    {
        // No '@': one after a port reads as the end of user info, which is masked.
        static const QStringList others = {"x=1", "chn=2", "b", "pwdx=3", "users=4", "a=%41", ""};
        QStringList list;
        for (int n = int(pick(4)); n >= 0; --n)
            list << others.at(int(pick(others.size())));
        if (!credential.isEmpty())
            list.insert(int(pick(list.size() + 1)), credential);
        QString text = list.takeFirst();
        for (const QString& p : list)
            text += separators.at(int(pick(separators.size()))) + p;
        return text;
    }

    std::mt19937 random;
};

} // namespace

// On generated addresses: a password in a parameter of the path, the query
// or the part after a '#', after any separator a camera may split at, is
// never shown, and an address that carries none is shown as it is.
TEST(OnvifAddress, GeneratedAddressesShowNoPasswordAndHideNothingElse)
{
    AddressMaker maker(78);
    for (int round = 0; round < 20000; ++round) {
        const QString secret = maker.secret();
        const QString address = maker.make(secret);
        const QString shown = addressWithoutCredentials(address);
        ASSERT_FALSE(shown.contains(QLatin1String("S3cr3t"))) << address.toStdString() << " -> " << shown.toStdString();
        const QString plain = maker.make(QString());
        ASSERT_EQ(addressWithoutCredentials(plain).toStdString(), plain.toStdString());
    }
}
