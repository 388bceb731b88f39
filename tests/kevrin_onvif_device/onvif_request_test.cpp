// OnvifRequest against the scripted camera and, for real Digest checks,
// lighttpd with mod_auth in front of it.
#include "OnvifReplyLimits.h"
#include "OnvifRequest.h"
#include "lighttpd_front.h"
#include "scripted_camera.h"
#include "spin.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

// A GetHostname request, the operation name by which the tests below set their knobs. It carries
// no security token, as these tests are about HTTP alone.
const QByteArray kBody = "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\">"
                         "<s:Body><GetHostname xmlns=\"http://www.onvif.org/ver10/device/wsdl\"/></s:Body>"
                         "</s:Envelope>";
// Offers two qop values and names neither algorithm nor opaque, so the retry has to choose "auth",
// fall back to MD5 and send an empty opaque.
const char* kChallenge = "Digest realm=\"cam\", qop=\"auth,auth-int\", nonce=\"abc\"";

// Deletes through the event loop. A reply may still have events or signals under way, and
// deleteLater lets those finish first.
struct Released {
    void operator()(QNetworkReply* r) const
    {
        if (r)
            r->deleteLater();
    }
};
using Reply = std::unique_ptr<QNetworkReply, Released>;

// Plain exchanges with a scripted camera. The request is told the camera's address in SetUp
// because it answers a login challenge only from that host, as two tests below show.
class OnvifRequestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(camera.start()) << camera.error().toStdString();
        request.setDeviceAddr(camera.deviceAddr());
    }

    QString url(const QString& path = QStringLiteral("/onvif/device_service")) const { return camera.base() + path; }

    // The parts of an Authorization value, name to value without quotes.
    static QMap<QString, QString> parts(const QString& authorization)
    {
        // Skips the seven characters of "Digest " and splits at commas, so it works only for
        // values without a comma. The empty piece before the first comma has no "=" and is
        // dropped.
        QMap<QString, QString> out;
        for (const QString& p : authorization.mid(7).split(QLatin1Char(','))) {
            // Only the first "=" separates; later ones belong to the value, as in
            // uri="/x?channel=1".
            const int eq = p.indexOf(QLatin1Char('='));
            if (eq > 0)
                out.insert(p.left(eq), p.mid(eq + 1).remove(QLatin1Char('"')));
        }
        return out;
    }

    // Declared before the request, so it is destroyed after it and outlives any exchange still
    // running.
    ScriptedCamera camera;
    OnvifRequest request;
};

// Both the URL and, for a post, the body are needed. When one is empty, the result is null, no
// sendData is emitted and the camera sees nothing, so callers have to check the pointer.
TEST_F(OnvifRequestTest, EmptyUrlOrBodySendsNothing)
{
    QSignalSpy sent(&request, &OnvifRequest::sendData);
    EXPECT_EQ(request.post(url(), QByteArray()), nullptr);
    EXPECT_EQ(request.get(QString()), nullptr);
    EXPECT_EQ(request.post(QString(), kBody), nullptr);
    EXPECT_EQ(request.auth(QStringLiteral("u"), QStringLiteral("p"), url(), QByteArray()), nullptr);
    EXPECT_EQ(sent.count(), 0);
    EXPECT_TRUE(camera.requests().isEmpty());
}

// A wait of 0 hands back the reply at once and leaves it to the event loop. sendData has already
// been emitted by then, with the bytes first and the URL second.
TEST_F(OnvifRequestTest, PostWithoutWaitReturnsARunningReply)
{
    QSignalSpy sent(&request, &OnvifRequest::sendData);
    Reply reply(request.post(url(), kBody, 0));
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->isFinished());
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(sent.at(0).at(0).toByteArray(), kBody);
    EXPECT_EQ(sent.at(0).at(1).toString(), url());
    // Nothing moves until events are processed, so the test has to spin until the answer is in.
    EXPECT_TRUE(spinUntil([&] { return reply->isFinished(); }, 10000));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
}

// Without a third argument post waits by itself, so the reply is finished on return and can be
// read directly.
TEST_F(OnvifRequestTest, RequestCarriesTheSoapContentTypeAndClosesTheConnection)
{
    Reply reply(request.post(url(), kBody));
    ASSERT_TRUE(reply && reply->isFinished());
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    ASSERT_EQ(camera.requests().size(), 1);
    const QJsonObject r = camera.requests().at(0);
    EXPECT_EQ(ScriptedCamera::header(r, QStringLiteral("Content-Type")),
              QStringLiteral("application/soap+xml;charset=utf-8;"));
    EXPECT_EQ(ScriptedCamera::header(r, QStringLiteral("Connection")), QStringLiteral("close"));
    EXPECT_EQ(r.value(QStringLiteral("op")).toString(), QStringLiteral("GetHostname"));
    EXPECT_TRUE(reply->readAll().contains("cam-01"));
}

// The camera would answer after 3000 ms while the default limit is 1500. Ending between 1500 and
// 2900 shows that the wait was cut off and not satisfied.
TEST_F(OnvifRequestTest, SlowAnswerIsAbortedAsATimeout)
{
    camera.setKnob(QStringLiteral("GetHostname"), {{"delay", 3.0}});
    QElapsedTimer t;
    t.start();
    Reply reply(request.post(url(), kBody));
    const qint64 elapsed = t.elapsed();
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->isFinished());
    // An aborted reply must be reported as a time-out, both in the text and in the code.
    EXPECT_EQ(onvifreply::failureOf(reply.get()).text, QStringLiteral("timeout"));
    EXPECT_EQ(onvifreply::failureOf(reply.get()).code, QNetworkReply::TimeoutError);
    EXPECT_GE(elapsed, 1500);
    EXPECT_LT(elapsed, 2900);
}

TEST(OnvifPullTimeLimit, TheCamerasWaitPlusTheMargin)
{
    // The limit is the wait plus 5000 ms: PT1M is 60000 + 5000 = 65000 and PT0.5S is 500 + 5000 =
    // 5500. The wait is capped at one hour, so PT2H and P1DT1S both give 3605000. Texts that hold
    // no duration, "PT" and the empty one included, get the 65000 of one minute.
    const struct {
        const char* wait;
        int ms;
    } rows[] = {
        {"PT1M", 65000}, {"PT1S", 6000}, {"PT0.5S", 5500}, {"PT1M30S", 95000}, {"PT2H", 3605000},
        {"P1DT1S", 3605000}, {"PT", 65000}, {"P", 65000}, {"", 65000}, {"one minute", 65000},
    };
    for (const auto& row : rows)
        EXPECT_EQ(onvifreply::pullTimeLimit(QLatin1String(row.wait)), row.ms) << row.wait;
}

// The first request of auth goes out bare, and the login is used only after a challenge. A camera
// that asks for none gets a single request and never sees the user name.
TEST_F(OnvifRequestTest, AuthOnAnOpenCameraSendsNoAuthorization)
{
    Reply reply(request.auth(QStringLiteral("admin"), QStringLiteral("secret"), url(), kBody));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    ASSERT_EQ(camera.requests().size(), 1);
    EXPECT_TRUE(ScriptedCamera::header(camera.requests().at(0), QStringLiteral("Authorization")).isNull());
}

TEST_F(OnvifRequestTest, RetryAnswersTheChallengeForTheTargetAsSent)
{
    // The star applies the knob to each operation, and the camera challenges requests that have no
    // Authorization.
    camera.setKnob(QStringLiteral("*"), {{"challenge", kChallenge}});
    QSignalSpy sent(&request, &OnvifRequest::sendData);
    // Dot segments and an escaped space make the target on the wire differ from the text given, so
    // a digest over the wrong one of the two would show.
    const QString target = QStringLiteral("/onvif/./x/../device_service?channel=1&x=a%20b");
    Reply reply(request.auth(QStringLiteral("admin"), QStringLiteral("secret"), url(target), kBody));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    EXPECT_EQ(sent.count(), 1);   // the retry emits nothing
    ASSERT_EQ(camera.requests().size(), 2);
    const QJsonObject first = camera.requests().at(0);
    const QJsonObject retry = camera.requests().at(1);
    EXPECT_TRUE(ScriptedCamera::header(first, QStringLiteral("Authorization")).isNull());
    EXPECT_EQ(retry.value(QStringLiteral("body")).toString().toUtf8(), kBody);
    // Host has to name the port as well, since the camera does not listen on the default one.
    EXPECT_EQ(ScriptedCamera::header(retry, QStringLiteral("Host")),
              QStringLiteral("127.0.0.1:%1").arg(camera.portNumber()));

    const QString auth = ScriptedCamera::header(retry, QStringLiteral("Authorization"));
    // Pins the exact start of the header, two spaces and a comma included; the parts helper relies
    // on the same seven characters.
    EXPECT_TRUE(auth.startsWith(QLatin1String("Digest  ,username=\"admin\","))) << auth.toStdString();
    EXPECT_TRUE(auth.contains(QLatin1String(",qop=\"auth\",")));
    EXPECT_TRUE(auth.contains(QLatin1String(",algorithm=\"MD5\",")));
    EXPECT_TRUE(auth.contains(QLatin1String(",nc=00000001,")));
    EXPECT_TRUE(auth.contains(QLatin1String(",opaque=\"\",")));
    const QMap<QString, QString> p = parts(auth);
    EXPECT_EQ(p.value(QStringLiteral("realm")), QStringLiteral("cam"));
    EXPECT_EQ(p.value(QStringLiteral("nonce")), QStringLiteral("abc"));
    // The digest URI is the request line's target, so a server can compare them.
    EXPECT_EQ(p.value(QStringLiteral("uri")), retry.value(QStringLiteral("target")).toString());

    // Computes the response apart from the code under test, from the values in the header.
    const auto md5 = [](const QString& s) {
        return QString::fromLatin1(QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Md5).toHex());
    };
    // The Digest scheme hashes user:realm:password and method:uri, then joins both hashes with
    // nonce, count, client nonce and qop.
    const QString ha1 = md5(QStringLiteral("admin:cam:secret"));
    const QString ha2 = md5(QStringLiteral("POST:") + p.value(QStringLiteral("uri")));
    EXPECT_EQ(p.value(QStringLiteral("response")),
              md5(QStringLiteral("%1:abc:00000001:%2:auth:%3").arg(ha1, p.value(QStringLiteral("cnonce")), ha2)));
}

// The request line carries the address's path as given, dot segments
// resolved; the camera checks the Digest answer against that very line.
TEST_F(OnvifRequestTest, RequestLineKeepsThePathAsGivenAndTheDigestNamesIt)
{
    // Plain dot segments are resolved and stop at the root, so /a/b/../../../c becomes /c. Escapes
    // stay as written: %2e%2e is not taken for a parent step and %41 is not decoded. Braces may
    // not stand in a URL and are encoded, and an address with only a query gets the path "/".
    const struct {
        const char* path;     // as the address gives it
        const char* target;   // on the request line
    } rows[] = {
        {"/a/./b/../snap.jpg?x=1", "/a/snap.jpg?x=1"},
        {"/a/b/../../../c", "/c"},
        {"/onvif/%2e%2e/x", "/onvif/%2e%2e/x"},
        {"/onvif/%41b%2Fc%20d%7e", "/onvif/%41b%2Fc%20d%7e"},
        {"/onvif/device_service?channel=1&x=a%20b&y=/z?", "/onvif/device_service?channel=1&x=a%20b&y=/z?"},
        {"/onvif/{token}/snap", "/onvif/%7Btoken%7D/snap"},
        {"?only=query", "/?only=query"},
    };
    // With this knob the camera itself checks the digest and records its verdict in answers().
    camera.setKnob(QStringLiteral("*"), {{"digest", QJsonObject{{"user", "admin"}, {"realm", "cam"},
                                                                {"nonce", "d41d8cd98f"}}}});
    // Requests made so far. Each row adds two, the challenged one and the retry.
    int answered = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        Reply reply(request.auth(QStringLiteral("admin"), QLatin1String(ScriptedCamera::kPassword),
                                 camera.base() + QLatin1String(row.path), kBody));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
        const QList<QJsonObject> sent = camera.requests();
        ASSERT_EQ(sent.size(), answered + 2);
        // Both requests of the row have to carry the same target.
        for (int i = answered; i < sent.size(); ++i)
            EXPECT_EQ(sent.at(i).value(QStringLiteral("target")).toString(), QLatin1String(row.target));
        const QString auth = ScriptedCamera::header(sent.last(), QStringLiteral("Authorization"));
        EXPECT_EQ(parts(auth).value(QStringLiteral("uri")), QLatin1String(row.target));
        // The verdict may be recorded a little after the reply reaches the client, so it is waited
        // for before it is read.
        ASSERT_TRUE(camera.waitForAnswers(answered + 2, 5000));
        EXPECT_EQ(camera.answers().last().value(QStringLiteral("digest")).toString(), QStringLiteral("ok"));
        answered += 2;
    }
}

// A challenge of another scheme still leads to a second request. Its realm is not taken over: the
// Digest fields are there but empty.
TEST_F(OnvifRequestTest, BasicChallengeStillGetsADigestWithEmptyFields)
{
    camera.setKnob(QStringLiteral("*"), {{"challenge", "Basic realm=\"cam\""}});
    Reply reply(request.auth(QStringLiteral("admin"), QStringLiteral("secret"), url(), kBody));
    ASSERT_EQ(camera.requests().size(), 2);
    const QMap<QString, QString> p =
        parts(ScriptedCamera::header(camera.requests().at(1), QStringLiteral("Authorization")));
    for (const char* name : {"realm", "nonce", "qop", "opaque"}) {
        // Tested apart from the value, because value() returns an empty string for a missing name
        // too.
        EXPECT_TRUE(p.contains(QLatin1String(name))) << name;
        EXPECT_TRUE(p.value(QLatin1String(name)).isEmpty()) << name;
    }
}

TEST_F(OnvifRequestTest, TwoExchangesUseTwoClientNonces)
{
    camera.setKnob(QStringLiteral("*"), {{"challenge", kChallenge}});
    Reply a(request.auth(QStringLiteral("admin"), QStringLiteral("secret"), url(), kBody));
    Reply b(request.auth(QStringLiteral("admin"), QStringLiteral("secret"), url(), kBody));
    // Each auth makes two requests, so the retries are at indexes 1 and 3.
    ASSERT_EQ(camera.requests().size(), 4);
    const QString c1 = parts(ScriptedCamera::header(camera.requests().at(1), QStringLiteral("Authorization")))
                           .value(QStringLiteral("cnonce"));
    const QString c2 = parts(ScriptedCamera::header(camera.requests().at(3), QStringLiteral("Authorization")))
                           .value(QStringLiteral("cnonce"));
    // Comparing with a fixed length also rules out that the two differ only because one is
    // missing.
    EXPECT_EQ(c1.size(), 32);
    EXPECT_NE(c1, c2);
}

TEST_F(OnvifRequestTest, RetryThatIsNeverAnsweredEndsAtTheTimeout)
{
    // The first request is challenged at once, and the one with an Authorization header never gets
    // an answer.
    camera.setKnob(QStringLiteral("*"), {{"challenge", kChallenge}, {"silence_authorized", true}});
    QElapsedTimer t;
    t.start();
    Reply reply(request.auth(QStringLiteral("admin"), QStringLiteral("secret"), url(), kBody, 1000));
    const qint64 elapsed = t.elapsed();
    ASSERT_TRUE(reply);
    EXPECT_EQ(onvifreply::failureOf(reply.get()).text, QStringLiteral("timeout"));
    EXPECT_GE(elapsed, 1000);
    // The limit applies to each exchange, not to the whole call, so two waits of 1000 ms are the
    // most it could take.
    EXPECT_LT(elapsed, 2000 + 900);   // the first answer comes at once, the retry waits 1000 ms
    EXPECT_EQ(camera.requests().size(), 2);
}

TEST(OnvifRequestHost, ChallengeFromAnotherHostIsNotAnswered)
{
    // Listens on another loopback address than the device address set below, so the challenge
    // comes from a foreign host.
    ScriptedCamera other(QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(other.start()) << other.error().toStdString();
    other.setKnob(QStringLiteral("*"), {{"challenge", kChallenge}});
    OnvifRequest request;
    request.setDeviceAddr(QStringLiteral("http://127.0.0.1/onvif/device_service"));
    Reply reply(request.auth(QStringLiteral("admin"), QStringLiteral("secret"),
                             other.base() + QStringLiteral("/onvif/device_service"), kBody));
    ASSERT_TRUE(reply);
    // The caller gets the unanswered 401 as its reply; nothing derived from the login has left the
    // machine.
    EXPECT_EQ(reply->error(), QNetworkReply::AuthenticationRequiredError);
    ASSERT_EQ(other.requests().size(), 1);
    EXPECT_TRUE(ScriptedCamera::header(other.requests().at(0), QStringLiteral("Authorization")).isNull());
}

// With no device address set there is no host to match, so a challenge counts as foreign and the
// first reply is returned as it is.
TEST_F(OnvifRequestTest, RequestWithoutDeviceAddressAnswersNoChallenge)
{
    camera.setKnob(QStringLiteral("*"), {{"challenge", kChallenge}});
    OnvifRequest bare;
    Reply reply(bare.auth(QStringLiteral("admin"), QStringLiteral("secret"), url(), kBody));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->error(), QNetworkReply::AuthenticationRequiredError);
    EXPECT_EQ(camera.requests().size(), 1);
}

TEST_F(OnvifRequestTest, RequestFromAnotherThreadIsRefused)
{
    // Starts as a non-null value that is never dereferenced, so the null checked below can only
    // come from post itself.
    QNetworkReply* fromElsewhere = reinterpret_cast<QNetworkReply*>(1);
    std::thread other([&] { fromElsewhere = request.post(url(), kBody, 0); });
    // Joined before the pointer is read, so there is no race on it.
    other.join();
    EXPECT_EQ(fromElsewhere, nullptr);
    EXPECT_TRUE(camera.requests().isEmpty());
}

// For posts whose reply is never returned to the caller. The result is visible only through the
// signals of the request object.
class Post2Test : public OnvifRequestTest
{
protected:
    // Sends one fire-and-forget post and waits until the request object has handled its answer.
    void post2AndWait()
    {
        QSignalSpy sent(&request, &OnvifRequest::sendData);
        request.post2(url(QStringLiteral("/onvif/event_service")), kPull);
        EXPECT_EQ(sent.count(), 1);
        // The request's own handler was connected first, so it has run when the spy sees the end.
        QNetworkReply* pull = nullptr;
        // post2 returns nothing, so its reply is looked up among the children of the request.
        // Finished replies of an earlier call may still be there and are passed over.
        for (QNetworkReply* r : request.findChildren<QNetworkReply*>())
            pull = r->isFinished() ? pull : r;
        // A fatal check leaves only this helper; the calling test goes on and fails at its own
        // counts.
        ASSERT_NE(pull, nullptr);
        QSignalSpy done(pull, &QNetworkReply::finished);
        ASSERT_TRUE(spinUntil([&] { return done.count() == 1; }, 10000));
    }

    // Named after the operation it carries, PullMessages, which is also the knob the tests below
    // set.
    const QByteArray kPull = "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\">"
                             "<s:Body><PullMessages xmlns=\"http://www.onvif.org/ver10/events/wsdl\">"
                             "<Timeout>PT1M</Timeout><MessageLimit>1024</MessageLimit></PullMessages></s:Body>"
                             "</s:Envelope>";
};

TEST_F(Post2Test, PullAnswerBecomesAnEvent)
{
    // The signal's argument is a custom type, and the spy can store it in a QVariant only once it
    // is registered.
    qRegisterMetaType<OnvifEventInfo>("OnvifEventInfo");
    QSignalSpy data(&request, &OnvifRequest::receiveData);
    QSignalSpy events(&request, &OnvifRequest::receiveEvent);
    post2AndWait();
    // One answer yields both signals: the raw bytes and the event parsed from them.
    ASSERT_EQ(data.count(), 1);
    EXPECT_TRUE(data.at(0).at(0).toByteArray().contains("PullMessagesResponse"));
    ASSERT_EQ(events.count(), 1);
    const OnvifEventInfo e = events.at(0).at(0).value<OnvifEventInfo>();
    EXPECT_EQ(e.terminationTime, QStringLiteral("2024-01-02T03:05:05Z"));
    EXPECT_EQ(e.sourceName, QStringLiteral("VideoSourceConfigurationToken"));
    EXPECT_EQ(e.sourceValue, QStringLiteral("VideoSource_1"));
    EXPECT_EQ(e.dataName, QStringLiteral("IsMotion"));
    EXPECT_EQ(e.dataValue, QStringLiteral("true"));
}

// Three levels of answer: an empty one emits nothing, text that is no XML emits its bytes but no
// event, and only a readable pull, as in the test before, gives both.
TEST_F(Post2Test, EmptyAnswerEmitsNothingAndTextOnlyItsBytes)
{
    QSignalSpy data(&request, &OnvifRequest::receiveData);
    QSignalSpy events(&request, &OnvifRequest::receiveEvent);
    camera.setKnob(QStringLiteral("PullMessages"), {{"body", ""}});
    post2AndWait();
    EXPECT_EQ(data.count(), 0);
    EXPECT_EQ(events.count(), 0);

    camera.setKnob(QStringLiteral("PullMessages"), {{"body", "not xml <"}});
    post2AndWait();
    ASSERT_EQ(data.count(), 1);
    EXPECT_EQ(data.at(0).at(0).toByteArray(), QByteArray("not xml <"));
    EXPECT_EQ(events.count(), 0);
}

// HTTP 500 must not pass the error page on as data. Since post2 returns nothing, a caller learns
// of this only by the absence of the signal.
TEST_F(Post2Test, FailedAnswerIsDroppedSilently)
{
    QSignalSpy data(&request, &OnvifRequest::receiveData);
    camera.setKnob(QStringLiteral("PullMessages"), {{"status", 500}});
    post2AndWait();
    EXPECT_EQ(data.count(), 0);
}

// Puts a real server between client and camera: lighttpd checks the Digest login and passes on
// only what it accepts. This tests the header against an implementation other than the scripted
// one.
class OnvifRequestDigestServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(camera.start()) << camera.error().toStdString();
        // The camera has to run first, because the front forwards to its port. The password
        // contains a colon, the character that also separates the hashed fields.
        ASSERT_TRUE(front.start(camera.portNumber(), QStringLiteral("admin"), QStringLiteral("s3cret:pw")))
            << front.error().toStdString();
        // The front's address, not the camera's, since the challenge comes from there and only the
        // device's own host is answered.
        request.setDeviceAddr(front.base() + QStringLiteral("/onvif/device_service"));
    }

    ScriptedCamera camera;
    LighttpdFront front;
    OnvifRequest request;
};

TEST_F(OnvifRequestDigestServer, RightLoginPassesTheServersCheck)
{
    // The query belongs to the digest URI, so the server's check covers it too.
    Reply reply(request.auth(QStringLiteral("admin"), QStringLiteral("s3cret:pw"),
                             front.base() + QStringLiteral("/onvif/device_service?probe=1"), kBody, 5000));
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->isFinished());
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    EXPECT_TRUE(reply->readAll().contains("cam-01"));
    // Only the authorised request got through to the camera.
    ASSERT_EQ(camera.requests().size(), 1);
    EXPECT_EQ(camera.requests().at(0).value(QStringLiteral("op")).toString(), QStringLiteral("GetHostname"));
}

// After the retry is refused, the caller receives that 401 as a finished reply, with no error
// raised elsewhere to wait for.
TEST_F(OnvifRequestDigestServer, WrongPasswordReturnsTheRefusal)
{
    Reply reply(request.auth(QStringLiteral("admin"), QStringLiteral("wrong"),
                             front.base() + QStringLiteral("/onvif/device_service"), kBody, 5000));
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->isFinished());
    EXPECT_EQ(reply->error(), QNetworkReply::AuthenticationRequiredError);
    // Neither the bare request nor the one with the wrong login went past the front.
    EXPECT_TRUE(camera.requests().isEmpty());
}

} // namespace
