// The search's intake without any traffic: answers handed in directly, the
// unicast short cut, and replayed answer files.
#include "OnvifSearch.h"

#include <QTemporaryFile>

#include <gtest/gtest.h>

namespace {

QByteArray probeMatch(const QString& xaddrs)
{
    return QStringLiteral(
               "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\" "
               "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\"><e:Body><d:ProbeMatches>"
               "<d:ProbeMatch><d:XAddrs>%1</d:XAddrs></d:ProbeMatch></d:ProbeMatches></e:Body></e:Envelope>")
        .arg(xaddrs)
        .toUtf8();
}

struct Recorder {
    explicit Recorder(OnvifSearch& s)
    {
        QObject::connect(&s, &OnvifSearch::receiveDevice, [this](const OnvifDeviceInfo& d) { devices << d; });
        QObject::connect(&s, &OnvifSearch::receiveInfo, [this](const QString& t) { infos << t; });
        QObject::connect(&s, QOverload<const QByteArray&>::of(&OnvifSearch::sendData),
                         [this](const QByteArray&) { ++sent; });
    }
    QList<OnvifDeviceInfo> devices;
    QStringList infos;
    int sent = 0;
};

} // namespace

TEST(OnvifSearch, AnswersAreAcceptedOncePerAddressAndBounded)
{
    OnvifSearch s;
    Recorder r(s);
    const QByteArray cam = probeMatch("http://10.0.0.2/onvif/device_service");
    s.checkData(cam, "10.0.0.2");
    s.checkData(cam, "10.0.0.2");
    s.checkData("junk", "10.0.0.3");
    s.checkData(probeMatch("http://camera.local/onvif"), "10.0.0.4");
    ASSERT_EQ(r.devices.size(), 1);
    EXPECT_EQ(r.devices[0].ip, "10.0.0.2");
    EXPECT_EQ(r.infos, QStringList{QStringLiteral("发现设备 -> http://10.0.0.2/onvif/device_service")});
    EXPECT_TRUE(s.checkExist("http://10.0.0.2/onvif/device_service"));
    EXPECT_FALSE(s.checkExist("http://10.0.0.2/ONVIF/device_service"));
    EXPECT_EQ(s.deviceAddrs(), QStringList{"http://10.0.0.2/onvif/device_service"});

    for (int i = 0; i < OnvifSearch::kMaxDevicesPerCycle + 50; ++i)
        s.checkData(probeMatch(QStringLiteral("http://10.1.%1.%2/onvif").arg(i / 250).arg(i % 250 + 1)), QString());
    EXPECT_EQ(r.devices.size(), OnvifSearch::kMaxDevicesPerCycle);
    EXPECT_EQ(s.devices().size(), OnvifSearch::kMaxDevicesPerCycle);
}

// A camera may announce an address holding its login, with a password of any
// characters: the discovery text shows neither.
TEST(OnvifSearch, DiscoveryTextHoldsNoLogin)
{
    for (const char* login : {"admin:pa?ss@", "admin:pa/ss@", "admin:pa#ss@", "admin:p@s/s?x#y@"}) {
        SCOPED_TRACE(login);
        OnvifSearch s;
        Recorder r(s);
        s.checkData(probeMatch("http://" + QLatin1String(login) + "10.0.0.2/onvif/device_service"), "10.0.0.2");
        ASSERT_EQ(r.devices.size(), 1);
        EXPECT_EQ(r.infos, QStringList{QStringLiteral("发现设备 -> http://10.0.0.2/onvif/device_service")});
    }
}

// A LAN host must not stall the search with one heavy answer.
TEST(OnvifSearch, LargeOrDeeplyNestedAnswersAreRefused)
{
    OnvifSearch s;
    Recorder r(s);
    const QByteArray cam = probeMatch("http://10.0.0.2/onvif/device_service");
    const int body = cam.indexOf("<d:ProbeMatches>");
    QByteArray large = cam;
    large.insert(body, "<!--" + QByteArray(OnvifSearch::kMaxAnswerBytes, 'x') + "-->");
    QByteArray deep = cam;
    deep.insert(body, QByteArray("<x>").repeated(1500));
    deep.insert(deep.indexOf("</e:Body>"), QByteArray("</x>").repeated(1500));
    ASSERT_LT(deep.size(), OnvifSearch::kMaxAnswerBytes);

    s.checkData(large, "10.0.0.2");
    s.checkData(deep, "10.0.0.2");
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(large);
    file.close();
    s.readData(file.fileName());
    EXPECT_TRUE(r.devices.isEmpty());
    s.checkData(cam, "10.0.0.2");
    EXPECT_EQ(r.devices.size(), 1);
}

TEST(OnvifSearch, UnicastServiceAddressIsTakenWithoutTraffic)
{
    OnvifSearch s;
    Recorder r(s);
    ASSERT_TRUE(s.search("127.0.0.1", "http://10.0.0.9:8080/onvif/device_service", true));
    ASSERT_EQ(r.devices.size(), 1);
    EXPECT_EQ(r.devices[0].onvifAddr, "http://10.0.0.9:8080/onvif/device_service");
    EXPECT_EQ(r.devices[0].ip, "10.0.0.9:8080");
    EXPECT_EQ(r.sent, 0);

    ASSERT_TRUE(s.search("127.0.0.1", "http:", true));
    ASSERT_EQ(r.devices.size(), 2);
    EXPECT_EQ(r.devices[1].ip, "") << "no host part";
    EXPECT_EQ(s.devices().size(), 1) << "each search starts a new cycle";
    EXPECT_FALSE(s.search("127.0.0.256", "http://10.0.0.9/onvif", true));
    EXPECT_TRUE(s.devices().isEmpty());
}

TEST(OnvifSearch, ReplayedAnswerFile)
{
    OnvifSearch s;
    Recorder r(s);
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    // A saved answer with escaped quotes, as a log would hold it.
    file.write(probeMatch("http://10.0.0.7/onvif/device_service http://10.0.0.8/onvif/device_service")
                   .replace("\"", "\\\""));
    file.close();
    s.readData(file.fileName());
    ASSERT_EQ(r.devices.size(), 1);
    EXPECT_EQ(r.devices[0].onvifAddr, "http://10.0.0.7/onvif/device_service") << "no sender: the first entry";
    s.readData("/nonexistent/answer.xml");
    EXPECT_EQ(r.devices.size(), 1);
}
