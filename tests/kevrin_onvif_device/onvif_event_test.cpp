// The pull-point event chain against the scripted camera: one chain per
// device, at most one pull outstanding, the wait between quick empty answers,
// and the termination times that continue or end the chain.
#include "OnvifEvent.h"
#include "OnvifRequest.h"
#include "log_capture.h"
#include "operation_support.h"
#include "spin.h"
#include "test_login.h"
#include "../support/heap_in_use.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTimer>
#include <QUrl>

namespace {

const char* kPullAction = "http://www.onvif.org/ver10/events/wsdl/PullPointSubscription/PullMessagesRequest";

double at(const QJsonObject& o)
{
    return o.value(QStringLiteral("t")).toDouble();
}

// Counts the device's pulls, and the most of them on the network at once.
// Only replies to the pull address count: the subscription and its renewal
// are requests of their own, which a pull may overlap.
struct PullWatch {
    QObject* requests = nullptr;
    QUrl pullAddr;
    int most = 0;
    int sent = 0;

    int outstanding() const
    {
        int n = 0;
        for (QNetworkReply* r : requests->findChildren<QNetworkReply*>())
            n += !r->isFinished() && r->url() == pullAddr ? 1 : 0;
        return n;
    }

    void attach(OnvifDevice* device)
    {
        requests = device->getRequest();
        QObject::connect(device, &OnvifDevice::sendData, [this](const QByteArray& data, const QString& url) {
            if (data.contains("<PullMessages ")) {
                pullAddr = QUrl(url);
                ++sent;
                most = qMax(most, outstanding());
            }
        });
    }
};

class EventChainTest : public ServicedDeviceTest
{
protected:
    void SetUp() override
    {
        ServicedDeviceTest::SetUp();
        if (HasFatalFailure())
            return;
        event = device->findChild<OnvifEvent*>();
        ASSERT_NE(event, nullptr);
    }

    QList<QJsonObject> recorded(const char* op) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject& r : camera.requests())
            if (r.value(QStringLiteral("op")).toString() == QLatin1String(op))
                out << r;
        return out;
    }

    QList<QJsonObject> pulls() const { return recorded("PullMessages"); }

    // Seconds from each answer of a pull to the next pull's arrival.
    QList<double> gaps() const
    {
        QMap<int, double> done;
        for (const QJsonObject& a : camera.answers())
            done.insert(a.value(QStringLiteral("seq")).toInt(), at(a));
        const QList<QJsonObject> p = pulls();
        QList<double> out;
        for (int i = 1; i < p.size(); ++i)
            out << at(p.at(i)) - done.value(p.at(i - 1).value(QStringLiteral("seq")).toInt());
        return out;
    }

    QString pullReply(const QString& terminationTime, bool withEvent) const
    {
        QString text = camera.replyText(QStringLiteral("PullMessages.xml"))
                           .replace(QStringLiteral("<tev:TerminationTime>2024-01-02T03:05:05Z</tev:TerminationTime>"),
                                    QStringLiteral("<tev:TerminationTime>%1</tev:TerminationTime>").arg(terminationTime));
        if (!withEvent)
            text.replace(QStringLiteral("IsMotion"), QString());
        return text;
    }

    OnvifEvent* event = nullptr;
};

TEST(OnvifEventTime, TerminationTimesAreReadAsDateTimes)
{
    const struct {
        const char* text;
        bool dateTime;
    } rows[] = {
        {"2024-01-02T03:04:05Z", true},
        {"2024-01-02T03:04:05.123Z", true},
        {"2024-01-02T11:04:05+08:00", true},
        {"2024-01-02T03:04:05-05:30", true},
        {"2024-01-02T03:04:05", true},   // no zone: still a date-time
        {"2024-02-30T03:04:05Z", false},
        {"2024-01-02T25:04:05Z", false},
        {"2024-01-02T03:04:05+15:00", false},
        {"2024-01-02 03:04:05Z", false},
        {"2024-01-02T03:04:05Z ", false},
        {"soon", false},
        {"", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(OnvifEvent::isDateTime(QLatin1String(row.text)), row.dateTime) << row.text;
}

TEST_F(EventChainTest, SubscriptionIsFollowedByASecuredPull)
{
    camera.setKnob(QStringLiteral("PullMessages"), {{"fixture", "PullMessagesEmpty.xml"}});
    QSignalSpy info(device.get(), &OnvifDevice::receiveInfo);
    const QString addr = device->getEvent();
    EXPECT_EQ(addr, camera.base() + QStringLiteral("/onvif/pullpoint?sub=1&k=2"));
    ASSERT_TRUE(spinUntil([&] { return pulls().size() >= 1; }, 5000));

    const QJsonObject subscription = recorded("CreatePullPointSubscription").value(0);
    const QJsonObject pull = pulls().first();
    ASSERT_TRUE(camera.waitForAnswersTo({subscription}, 10000));
    const double after = at(pull) - at(camera.answerTo(subscription));
    EXPECT_GE(at(pull) - at(subscription), 0.095);
    EXPECT_LT(after, 1.0);
    EXPECT_EQ(pull.value(QStringLiteral("target")).toString(), QStringLiteral("/onvif/pullpoint?sub=1&k=2"));
    EXPECT_EQ(pull.value(QStringLiteral("action")).toString(), QLatin1String(kPullAction));
    EXPECT_EQ(pull.value(QStringLiteral("to")).toString(), addr);
    EXPECT_EQ(pull.value(QStringLiteral("security")).toString(), QStringLiteral("ok"));
    EXPECT_EQ(pull.value(QStringLiteral("user")).toString(), QLatin1String(kDefaultUser));
    EXPECT_TRUE(pull.value(QStringLiteral("body")).toString().contains(QLatin1String("<Timeout>PT1M</Timeout>")));
    ASSERT_GE(info.count(), 1);
    EXPECT_EQ(info.at(0).at(0).toString(), QStringLiteral("请求事件 -> ") + addr);
}

TEST_F(EventChainTest, QuickEmptyAnswersWaitLongerAndAnEventResetsTheWait)
{
    QJsonArray script;
    for (int i = 0; i < 4; ++i)
        script.append(QJsonObject{{"fixture", "PullMessagesEmpty.xml"}});
    script.append(QJsonObject{{"fixture", "PullMessages.xml"}});
    script.append(QJsonObject{{"fixture", "PullMessagesEmpty.xml"}});
    camera.setKnob(QStringLiteral("PullMessages"), {{"script", script}});
    QSignalSpy events(device.get(), &OnvifDevice::receiveEvent);
    device->getEvent();
    ASSERT_TRUE(spinUntil([&] { return pulls().size() >= 8; }, 10000));
    ASSERT_TRUE(camera.waitForAnswersTo(pulls().mid(0, 7), 10000));
    const QList<double> g = gaps();
    // Empty answers: 100, 200, 400, 800 ms; the event's answer pulls at once
    // (not after 1600 ms), and the wait starts over at 100 ms (not 3200 ms).
    // The upper bounds leave room for a loaded machine.
    const double least[] = {0.095, 0.195, 0.395, 0.795, 0.0, 0.095, 0.195};
    const double most[] = {1.0, 1.1, 1.3, 1.7, 0.9, 1.0, 1.1};
    for (int i = 0; i < 7; ++i) {
        EXPECT_GE(g.at(i), least[i]) << "gap " << i;
        EXPECT_LT(g.at(i), most[i]) << "gap " << i;
    }
    ASSERT_EQ(events.count(), 1);
    EXPECT_EQ(events.at(0).at(0).toString(), camera.deviceAddr());
}

TEST_F(EventChainTest, PullTheCameraHeldResetsTheWait)
{
    QJsonArray script;
    for (int i = 0; i < 4; ++i)
        script.append(QJsonObject{});
    script.append(QJsonObject{{"delay", 1.1}});
    script.append(QJsonObject{});
    camera.setKnob(QStringLiteral("PullMessages"), {{"fixture", "PullMessagesEmpty.xml"}, {"script", script}});
    device->getEvent();
    ASSERT_TRUE(spinUntil([&] { return pulls().size() >= 7; }, 15000));
    ASSERT_TRUE(camera.waitForAnswersTo(pulls().mid(0, 6), 10000));
    const QList<double> g = gaps();
    EXPECT_GE(g.at(3), 0.795);   // after four quick answers
    EXPECT_LT(g.at(4), 0.9);     // the held pull: at once, not after 1600 ms
    EXPECT_GE(g.at(5), 0.095);   // quick again: the wait starts over, not 3200 ms
    EXPECT_LT(g.at(5), 1.0);
}

TEST_F(EventChainTest, TerminationTimesContinueOrEndTheChain)
{
    const struct {
        const char* time;
        bool continues;
    } rows[] = {
        {"2024-01-02T03:04:05Z", true},
        {"2024-01-02T03:04:05.123Z", true},
        {"2024-01-02T11:04:05+08:00", true},
        {"soon", false},
        {"", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.time);
        OnvifDevice d;
        d.setOnvifAddr(camera.deviceAddr());
        ASSERT_TRUE(d.getServices());
        PullWatch watch;
        watch.attach(&d);
        QJsonArray script;
        script.append(QJsonObject{{"body", pullReply(QLatin1String(row.time), true)}});
        script.append(QJsonObject{{"silence", true}});
        camera.setKnobs({{"PullMessages", QJsonObject{{"script", script}}}});
        QSignalSpy events(&d, &OnvifDevice::receiveEvent);
        d.getEvent();
        ASSERT_TRUE(spinUntil([&] { return events.count() == 1; }, 5000));
        EXPECT_EQ(events.at(0).at(0).toString(), camera.deviceAddr());
        EXPECT_EQ(events.at(0).at(1).value<OnvifEventInfo>().terminationTime, QLatin1String(row.time));
        // The intake decides while it handles the answer: the next pull is out by now or never.
        EXPECT_EQ(watch.sent, row.continues ? 2 : 1);
        d.getEvent();   // a new chain ends the held pull
        EXPECT_LE(watch.most, 1);
    }
}

// A camera may name a pull point address holding a login, in its authority
// (a password with a raw '/', '?' or '#') or in its query (a raw '&' inside
// the password): the pull's text and the log show none of it.
TEST_F(EventChainTest, PullTextHoldsNoLogin)
{
    camera.setKnob(QStringLiteral("PullMessages"), {{"fixture", "PullMessagesEmpty.xml"}});
    const QString base = camera.base();
    const struct {
        QString named;   // as the camera's answer holds it
        QString shown;
    } rows[] = {
        {base + QStringLiteral("/onvif/pullpoint?sub=1&amp;pwd=Pull&amp;S3cret!&amp;k=2"),
         base + QStringLiteral("/onvif/pullpoint?sub=1&pwd=***&k=2")},
        {QString(base).insert(7, QStringLiteral("pulluser:Pu?ll/S3#cret@")) + QStringLiteral("/onvif/pullpoint"),
         base + QStringLiteral("/onvif/pullpoint")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.shown.toStdString());
        camera.setKnob(QStringLiteral("CreatePullPointSubscription"),
                       {{"body", camera.replyText(QStringLiteral("CreatePullPointSubscription.xml"))
                                     .replace(QStringLiteral("{base}/onvif/pullpoint?sub=1&amp;k=2"), row.named)}});
        LogCapture log;
        QSignalSpy info(device.get(), &OnvifDevice::receiveInfo);
        QSignalSpy errors(device.get(), &OnvifDevice::receiveError);
        EXPECT_FALSE(device->getEvent().isEmpty());
        const QString pullText = QStringLiteral("请求事件 -> ") + row.shown;
        const auto announced = [&] {
            for (const QList<QVariant>& text : info)
                if (text.at(0).toString() == pullText)
                    return true;
            return false;
        };
        EXPECT_TRUE(spinUntil(announced, 5000));
        QStringList texts = log.lines();
        for (const QSignalSpy* spy : {&info, &errors})
            for (const QList<QVariant>& text : *spy)
                texts << text.at(0).toString();
        for (const QString& text : texts) {
            EXPECT_FALSE(text.contains(QLatin1String("S3cret"))) << text.toStdString();
            EXPECT_FALSE(text.contains(QLatin1String("pulluser"))) << text.toStdString();
        }
    }
}

// A subscription address near the answer's bound of 1 MiB is refused with a
// Warning, and no pull goes to it.
TEST_F(EventChainTest, OverlongSubscriptionAddressIsRefused)
{
    const QString addr = camera.base() + QStringLiteral("/onvif/pullpoint?sub=")
                         + QString(1024 * 1024 - 8 * 1024, QLatin1Char('a'));
    camera.setKnob(QStringLiteral("CreatePullPointSubscription"),
                   {{"body", camera.replyText(QStringLiteral("CreatePullPointSubscription.xml"))
                                 .replace(QStringLiteral("{base}/onvif/pullpoint?sub=1&amp;k=2"), addr)}});
    PullWatch watch;
    watch.attach(device.get());
    LogCapture log;
    EXPECT_TRUE(device->getEvent().isEmpty());
    const QStringList warnings = log.warnings();
    ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').left(2000).toStdString();
    EXPECT_TRUE(warnings.at(0).contains(QStringLiteral("subscription address of %1 characters refused").arg(addr.size())))
        << warnings.at(0).toStdString();
    EXPECT_LT(warnings.at(0).size(), 200);
    // The chain's first pull is due once its timer ends: none goes out.
    QTimer* pullTimer = event->findChild<QTimer*>(QStringLiteral("pullTimer"));
    ASSERT_NE(pullTimer, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !pullTimer->isActive(); }, 5000));
    EXPECT_EQ(watch.sent, 0);
    EXPECT_TRUE(pulls().isEmpty());
}

TEST_F(EventChainTest, NewSubscriptionEndsTheEarlierChain)
{
    PullWatch watch;
    watch.attach(device.get());
    camera.setKnob(QStringLiteral("PullMessages"), {{"silence", true}});
    device->getEvent();
    ASSERT_TRUE(spinUntil([&] { return watch.sent == 1; }, 5000));
    device->pullMessage();   // one is outstanding: no second
    EXPECT_EQ(watch.sent, 1);
    device->getEvent();
    EXPECT_EQ(watch.outstanding(), 0);   // aborted with its chain
    ASSERT_TRUE(spinUntil([&] { return watch.sent == 2; }, 5000));
    EXPECT_EQ(watch.most, 1);
    EXPECT_EQ(recorded("CreatePullPointSubscription").size(), 2);
}

TEST_F(EventChainTest, FailedPullEndsTheChain)
{
    QJsonArray script;
    script.append(QJsonObject{{"status", 500}});
    script.append(QJsonObject{{"fixture", "PullMessagesEmpty.xml"}});
    camera.setKnob(QStringLiteral("PullMessages"), {{"script", script}});
    PullWatch watch;
    watch.attach(device.get());
    device->getEvent();
    ASSERT_TRUE(spinUntil([&] { return watch.sent == 1 && watch.outstanding() == 0; }, 5000));
    // A renewal starts a new chain.
    device->getEvent();
    ASSERT_TRUE(spinUntil([&] { return pulls().size() == 2; }, 5000));
    EXPECT_EQ(watch.sent, 2);
}

// Ten seconds of a camera that answers every pull at once with nothing, with
// the subscription renewed every 300 ms.
TEST_F(EventChainTest, SoakWithFastRenewalStaysBounded)
{
    camera.setKnob(QStringLiteral("PullMessages"), {{"fixture", "PullMessagesEmpty.xml"}});
    PullWatch watch;
    watch.attach(device.get());
    device->getEvent();
    QTimer* renew = event->findChild<QTimer*>(QStringLiteral("renewTimer"));
    ASSERT_NE(renew, nullptr);
    renew->setInterval(300);

    // Objects and memory are counted only while no request is in flight: no
    // reply is alive then, outstanding or finished and waiting for its
    // deletion, so the counts at 3 s and at the end are of the same state.
    const auto settled = [&] { return device->findChildren<QNetworkReply*>().isEmpty(); };
    QElapsedTimer clock;
    clock.start();
    qint64 early = -1;
    int earlyObjects = 0;
    spinUntil(
        [&] {
            if (early < 0 && clock.elapsed() > 3000 && settled()) {
                early = testsupport::heapInUse();
                earlyObjects = device->findChildren<QObject*>().size();
            }
            return false;
        },
        10000);
    renew->stop();
    const int subscriptions = recorded("CreatePullPointSubscription").size();
    const int sent = watch.sent;
    ASSERT_GE(early, 0) << "a reply was alive at every moment from 3 s to 10 s";
    // The chain goes on pulling with ever longer waits: a moment between two pulls comes.
    ASSERT_TRUE(spinUntil(settled, 30000)) << "a reply is never let go";
    const qint64 late = testsupport::heapInUse();
    const int lateObjects = device->findChildren<QObject*>().size();

    EXPECT_LE(watch.most, 1);
    EXPECT_GE(subscriptions, 5);
    // Per chain of about 300 ms: the first pull after 100 ms, then waits of 100 and 200 ms.
    EXPECT_LE(sent, 3 * subscriptions + 3);
    EXPECT_GE(sent, subscriptions / 2);
    EXPECT_LT(late - early, 4 * 1024 * 1024) << "allocated at 3 s " << early << ", at 10 s " << late;
    EXPECT_LE(lateObjects, earlyObjects + 4);
}

} // namespace
