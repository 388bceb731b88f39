// Digest arithmetic and the texts around it, without a network.
#include "OnvifDigest.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <ctime>

namespace {

struct ChallengeRow {
    const char* header;
    const char* realm;
    const char* qop;
    const char* nonce;
    const char* opaque;
};

const ChallengeRow kChallenges[] = {
    // A quoted qop list keeps its first item: the comma inside the quotes splits it.
    {"Digest realm=\"cam\", qop=\"auth,auth-int\", nonce=\"abc\"", "cam", "auth", "abc", ""},
    {"Digest realm=\"lighttpd\", charset=\"UTF-8\", algorithm=MD5, nonce=\"5f1e-a9\", qop=\"auth\"", "lighttpd",
     "auth", "5f1e-a9", ""},
    {"Digest qop=\"auth\",realm=\"r\",nonce=\"n1\",opaque=\"o1\",stale=FALSE", "r", "auth", "n1", "o1"},
    {"Digest realm=\"first\", realm=\"second\", nonce=\"n\"", "second", "", "n", ""},
    {"Basic realm=\"cam\"", "", "", "", ""},
    {"", "", "", "", ""},
    {"digest realm=\"lower\"", "", "", "", ""},
};

TEST(OnvifDigest, ChallengeFieldsAreReadAsTheCameraSendsThem)
{
    for (const ChallengeRow& row : kChallenges) {
        SCOPED_TRACE(row.header);
        const OnvifDigestChallenge c = parseDigestChallenge(row.header);
        EXPECT_EQ(c.realm, QLatin1String(row.realm));
        EXPECT_EQ(c.qop, QLatin1String(row.qop));
        EXPECT_EQ(c.nonce, QLatin1String(row.nonce));
        EXPECT_EQ(c.opaque, QLatin1String(row.opaque));
    }
}

// The example exchange of RFC 2617, section 3.5.
TEST(OnvifDigest, ResponseMatchesTheStandardsExample)
{
    OnvifDigestChallenge c;
    c.realm = QStringLiteral("testrealm@host.com");
    c.qop = QStringLiteral("auth");
    c.nonce = QStringLiteral("dcd98b7102dd2f0e8b11d0f600bfb0c093");
    c.opaque = QStringLiteral("5ccc069c403ebaf9f0171e9517f40e41");
    const QByteArray line = digestAuthorization("GET", c, QStringLiteral("Mufasa"), QStringLiteral("Circle Of Life"),
                                                "/dir/index.html", "0a4f113b");
    EXPECT_EQ(line,
              QByteArray("Digest  ,username=\"Mufasa\",realm=\"testrealm@host.com\",qop=\"auth\",algorithm=\"MD5\","
                         "uri=\"/dir/index.html\",nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\",nc=00000001,"
                         "cnonce=\"0a4f113b\",opaque=\"5ccc069c403ebaf9f0171e9517f40e41\","
                         "response=\"6629fae49393a05397450978507c4ef1\""));
}

TEST(OnvifDigest, EveryPartIsPresentWhenTheChallengeGaveNothing)
{
    const QByteArray line = digestAuthorization("POST", OnvifDigestChallenge(), QStringLiteral("u"),
                                                QStringLiteral("p"), "/onvif/device_service", "c");
    EXPECT_TRUE(line.startsWith("Digest  ,username=\"u\",realm=\"\",qop=\"\",algorithm=\"MD5\","
                                "uri=\"/onvif/device_service\",nonce=\"\",nc=00000001,cnonce=\"c\",opaque=\"\","
                                "response=\""))
        << line.constData();
}

TEST(OnvifDigest, RequestTargetAndHostAreWhatTheClientSends)
{
    const struct {
        const char* url;
        const char* target;
        const char* host;
    } rows[] = {
        {"http://10.0.0.5/onvif/device_service", "/onvif/device_service", "10.0.0.5"},
        {"http://10.0.0.5:80/onvif/device_service", "/onvif/device_service", "10.0.0.5"},
        {"http://10.0.0.5:8080/onvif/snap.jpg?channel=1&x=a%20b", "/onvif/snap.jpg?channel=1&x=a%20b",
         "10.0.0.5:8080"},
        {"http://cam.local:8000", "/", "cam.local:8000"},
        {"http://10.0.0.5/a#part", "/a", "10.0.0.5"},
        {"http://[fe80::1]:81/onvif", "/onvif", "[fe80::1]:81"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(digestRequestTarget(QLatin1String(row.url)), QByteArray(row.target));
        EXPECT_EQ(digestHostHeader(QUrl(QLatin1String(row.url))), QByteArray(row.host));
    }
}

// Dot segments go as RFC 3986 section 5.2.4 removes them (its examples among
// the rows); encoded dots are no dot segments.
TEST(OnvifDigest, RequestTargetResolvesDotSegments)
{
    const struct {
        const char* path;
        const char* target;
    } rows[] = {
        {"/a/b/c/./../../g", "/a/g"},
        {"/a/b/c/../../../../g", "/g"},
        {"/a/b/./", "/a/b/"},
        {"/a/b/.", "/a/b/"},
        {"/a/b/..", "/a/"},
        {"/a/b/../", "/a/"},
        {"/..", "/"},
        {"/.", "/"},
        {"/a/..b/c.", "/a/..b/c."},
        {"/a/%2E%2E/b", "/a/%2E%2E/b"},
        {"/a//../b", "/a/b"},
        {"/a/b?x=/../y", "/a/b?x=/../y"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(digestRequestTarget(QStringLiteral("http://10.0.0.5") + QLatin1String(row.path)),
                  QByteArray(row.target));
    }
}

// A camera names the address of every pull; one near the answer's bound of
// 1 MiB costs little. The bound is on this thread's processor time, so other
// busy processes do not decide it; it is far above the linear work even under
// a sanitizer on a loaded machine and far below the tens of seconds that a
// walk costing the rest of the path per segment takes.
TEST(OnvifDigest, RequestTargetOfAMebibytePathIsQuick)
{
    QString path;
    while (path.size() < 1024 * 1024)
        path += QStringLiteral("/seg/./x/../y");
    const QString address = QStringLiteral("http://10.0.0.5") + path + QStringLiteral("?sub=1");
    timespec start {}, end {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    const QByteArray target = digestRequestTarget(address);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    const double ms = (end.tv_sec - start.tv_sec) * 1e3 + (end.tv_nsec - start.tv_nsec) / 1e6;
    EXPECT_LT(ms, 500.0);
    EXPECT_TRUE(target.startsWith("/seg/y/seg/y/"));
    EXPECT_TRUE(target.endsWith("/seg/y?sub=1"));
}

TEST(OnvifDigest, CountGrowsPerNonceAndStartsOverWithANewOne)
{
    OnvifNonceCounter counter;
    QList<quint32> counts;
    for (const char* nonce : {"a", "a", "a", "b", "a"})
        counts << counter.next(QLatin1String(nonce));
    EXPECT_EQ(counts, (QList<quint32>{1, 2, 3, 1, 1}));

    // The count is eight hexadecimal digits and enters the response.
    OnvifDigestChallenge c;
    c.nonce = QStringLiteral("n");
    c.qop = QStringLiteral("auth");
    const QByteArray first = digestAuthorization("GET", c, "u", "p", "/s.jpg", "c", 1);
    const QByteArray later = digestAuthorization("GET", c, "u", "p", "/s.jpg", "c", 26);
    EXPECT_TRUE(later.contains(",nc=0000001a,")) << later.constData();
    EXPECT_NE(first.mid(first.indexOf("response=")), later.mid(later.indexOf("response=")));
}

TEST(OnvifDigest, ClientNoncesAreFreshLettersAndDigits)
{
    const QByteArray a = createClientNonce();
    const QByteArray b = createClientNonce();
    const QRegularExpression form(QStringLiteral("^[A-Za-z0-9]{32}$"));
    EXPECT_TRUE(form.match(QString::fromLatin1(a)).hasMatch()) << a.constData();
    EXPECT_TRUE(form.match(QString::fromLatin1(b)).hasMatch()) << b.constData();
    EXPECT_NE(a, b);
}

} // namespace
