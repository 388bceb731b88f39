// The requests' own HTTP exchange against a socket peer of the test that
// answers with fixed bytes and then closes or resets the connection: how each
// answer ends, as the callers see it through QNetworkReply.
#include "OnvifAddress.h"
#include "OnvifDevice.h"
#include "OnvifDigest.h"
#include "OnvifHttpReply.h"
#include "closing_peer.h"
#include "OnvifReplyLimits.h"
#include "OnvifRequest.h"
#include "log_capture.h"

#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QByteArray kBody = "<?xml version=\"1.0\"?><s:Envelope/>";

// Answers every connection with `answer` once the request's head has come
// (or at once, before any request), then closes, or resets the connection
// once the answer is on its way.
class AnsweringPeer : public QObject
{
public:
    explicit AnsweringPeer(const QByteArray& answer, bool atOnce = false, bool reset = false)
        : answer(answer)
        , reset(reset)
    {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this, atOnce] {
            QTcpSocket* s = server.nextPendingConnection();
            if (atOnce) {
                end(s);
                return;
            }
            connect(s, &QTcpSocket::readyRead, s, [this, s] {
                const bool headWasIn = received.contains("\r\n\r\n");
                received += s->readAll();
                if (!headWasIn && received.contains("\r\n\r\n"))
                    end(s);
            });
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/onvif/device_service").arg(server.serverPort()); }

    QTcpServer server;
    QByteArray answer;
    bool reset = false;
    QByteArray received;

private:
    void end(QTcpSocket* s)
    {
        s->write(answer);
        if (!reset) {
            s->disconnectFromHost();
            return;
        }
        // Closing with a zero linger sends a reset after what was written.
        s->flush();
        const linger now {1, 0};
        setsockopt(int(s->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
        s->abort();
    }
};

struct ReplyRow {
    const char* name;
    QByteArray answer;
    QNetworkReply::NetworkError error;
    int status;          // the status attribute, 0 when none
    QByteArray body;     // what the caller reads
    const char* failure; // failureOf's text, "" when no bound failed it
    bool reset = false;  // the peer resets the connection after the answer
};

const QByteArray kOk = "HTTP/1.1 200 OK\r\n";

const ReplyRow kRows[] = {
    {"byLength", kOk + "Content-Length: 4\r\n\r\n<a/>", QNetworkReply::NoError, 200, "<a/>", ""},
    {"chunked", kOk + "Transfer-Encoding: chunked\r\n\r\n2\r\n<a\r\n2\r\n/>\r\n0\r\n\r\n", QNetworkReply::NoError, 200,
     "<a/>", ""},
    {"untilClose", "HTTP/1.0 200 OK\r\n\r\n<a/>", QNetworkReply::NoError, 200, "<a/>", ""},
    {"untilReset", "HTTP/1.0 200 OK\r\n\r\n<a/>", QNetworkReply::RemoteHostClosedError, 200, "<a/>", "", true},
    {"byLengthThenReset", kOk + "Content-Length: 4\r\n\r\n<a/>", QNetworkReply::NoError, 200, "<a/>", "", true},
    {"foldedHeader", kOk + "X-A: 1\r\n 2\r\nContent-Length: 4\r\n\r\n<a/>", QNetworkReply::NoError, 200, "<a/>",
     ""},
    {"identityCoding", kOk + "Transfer-Encoding: identity\r\n\r\n<a/>", QNetworkReply::NoError, 200, "<a/>", ""},
    {"challenge", "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"cam\"\r\nContent-Length: 0\r\n\r\n",
     QNetworkReply::AuthenticationRequiredError, 401, "", ""},
    {"notFound", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", QNetworkReply::ContentNotFoundError, 404, "",
     ""},
    {"serverError", "HTTP/1.1 500 Internal\r\nContent-Length: 5\r\n\r\nfault", QNetworkReply::InternalServerError,
     500, "fault", ""},
    {"badGateway", "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n", QNetworkReply::UnknownServerError, 502,
     "", ""},
    {"bodyCutShort", kOk + "Content-Length: 10\r\n\r\nhello", QNetworkReply::RemoteHostClosedError, 200, "hello", ""},
    {"lastChunkMissing", kOk + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", QNetworkReply::RemoteHostClosedError,
     200, "hello", ""},
    {"nothing", "", QNetworkReply::RemoteHostClosedError, 0, "", ""},
    {"badChunkSize", kOk + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", QNetworkReply::ProtocolFailure, 200, "", ""},
    {"headerBlockTooLarge", kOk + "X-Big: " + QByteArray(70 * 1024, 'b') + "\r\n\r\n",
     QNetworkReply::OperationCanceledError, 0, "", "answer too large"},
};

void PrintTo(const ReplyRow& row, std::ostream* os)
{
    *os << row.name;
}

class HttpReply : public ::testing::TestWithParam<ReplyRow>
{
};

TEST_P(HttpReply, EndsAsTheAnswerDid)
{
    const ReplyRow& row = GetParam();
    AnsweringPeer peer(row.answer, false, row.reset);
    ASSERT_TRUE(peer.server.isListening());
    OnvifRequest request;
    request.setDeviceAddr(peer.url());
    LogCapture log;
    std::unique_ptr<QNetworkReply> reply(request.post(peer.url(), kBody, 10000));
    ASSERT_TRUE(reply);
    ASSERT_TRUE(reply->isFinished());
    const onvifreply::Failure failure = onvifreply::failureOf(reply.get());
    EXPECT_EQ(failure.text, QLatin1String(row.failure));
    if (failure.text.isEmpty()) {
        EXPECT_EQ(reply->error(), row.error) << reply->errorString().toStdString();
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), row.status);
        EXPECT_EQ(reply->readAll(), row.body);
        EXPECT_TRUE(log.warnings().isEmpty());
    } else {
        // Refused with one Warning naming the device and the bound, never the answer's bytes.
        ASSERT_EQ(log.warnings().size(), 1);
        EXPECT_TRUE(log.warnings().at(0).contains(peer.url()));
        EXPECT_TRUE(log.warnings().at(0).contains(QLatin1String("65536")));
        EXPECT_FALSE(log.warnings().at(0).contains(QLatin1String("bbbb")));
    }
    if (row.status == 401) {
        EXPECT_EQ(reply->rawHeader("WWW-Authenticate"), QByteArray("Digest realm=\"cam\""));
    }
    if (row.error == QNetworkReply::RemoteHostClosedError) {
        EXPECT_TRUE(reply->errorString().startsWith(QLatin1String("connection closed early")))
            << reply->errorString().toStdString();
    }
}

std::string replyName(const ::testing::TestParamInfo<ReplyRow>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Answers, HttpReply, ::testing::ValuesIn(kRows), replyName);

// An answer without framing, its FIN and any reset reach the client while its
// thread is busy: the answer is whole when the FIN came before the reset.
class UnframedAnswerEnd : public ::testing::TestWithParam<ClosingEnd>
{
};

TEST_P(UnframedAnswerEnd, IsWholeWhenTheFinCameBeforeAnyReset)
{
    const ClosingEnd& row = GetParam();
    // Larger than one socket read, so the answer is read in pieces after the reset.
    QByteArray body = "<?xml version=\"1.0\"?><s:Envelope><s:Body>";
    body += QByteArray(24 * 1024, 'x') + "</s:Body></s:Envelope>";
    ClosingPeer peer("HTTP/1.0 200 OK\r\nContent-Type: application/soap+xml\r\n\r\n" + body, row.end,
                     row.resetDelayMs);
    ASSERT_TRUE(peer.listening());
    OnvifRequest request;
    std::unique_ptr<QNetworkReply> reply(request.post(peer.url(QStringLiteral("/onvif/device_service")), kBody, 20000));
    ASSERT_TRUE(reply && reply->isFinished());
    ASSERT_TRUE(peer.endedWhileHeld());
    if (row.whole) {
        EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
        EXPECT_EQ(reply->readAll(), body);
    } else {
        EXPECT_EQ(reply->error(), QNetworkReply::RemoteHostClosedError);
        EXPECT_TRUE(reply->errorString().startsWith(QLatin1String("connection closed early")))
            << reply->errorString().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, UnframedAnswerEnd, ::testing::ValuesIn(kClosingEnds), closingEndName);

TEST(HttpReplyRequest, SendsTheMethodTargetAndFraming)
{
    AnsweringPeer peer(kOk + "Content-Length: 0\r\n\r\n");
    OnvifRequest request;
    std::unique_ptr<QNetworkReply> reply(request.post(peer.url() + QStringLiteral("?a=1"), kBody, 10000));
    ASSERT_TRUE(reply && reply->isFinished());
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    const QByteArray head = peer.received.left(peer.received.indexOf("\r\n\r\n") + 2);
    EXPECT_TRUE(head.startsWith("POST /onvif/device_service?a=1 HTTP/1.1\r\n")) << head.constData();
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(peer.server.serverPort()) + "\r\n";
    for (const QByteArray& line : {host, QByteArray("Content-Length: ") + QByteArray::number(kBody.size()) + "\r\n",
                                   QByteArray("Connection: close\r\n"),
                                   QByteArray("Content-Type: application/soap+xml;charset=utf-8;\r\n")})
        EXPECT_TRUE(head.contains(line)) << line.constData();
    EXPECT_TRUE(peer.received.endsWith(kBody));
}

TEST(HttpReplyRequest, RefusedConnectionIsItsError)
{
    quint16 port = 0;
    {
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
        port = closed.serverPort();
    }
    OnvifRequest request;
    std::unique_ptr<QNetworkReply> reply(
        request.get(QStringLiteral("http://127.0.0.1:%1/snapshot.jpg").arg(port), 10000));
    ASSERT_TRUE(reply && reply->isFinished());
    EXPECT_EQ(reply->error(), QNetworkReply::ConnectionRefusedError);
    EXPECT_TRUE(onvifreply::failureOf(reply.get()).text.isEmpty());
}

TEST(HttpReplyRequest, HttpsToAPeerWithoutTlsFailsItsHandshake)
{
    AnsweringPeer peer(kOk + "Content-Length: 0\r\n\r\n", true);
    OnvifRequest request;
    std::unique_ptr<QNetworkReply> reply(
        request.get(QStringLiteral("https://127.0.0.1:%1/snapshot.jpg").arg(peer.server.serverPort()), 10000));
    ASSERT_TRUE(reply && reply->isFinished());
    EXPECT_EQ(reply->error(), QNetworkReply::SslHandshakeFailedError) << reply->errorString().toStdString();
    EXPECT_TRUE(reply->readAll().isEmpty());
}

TEST(HttpReplyRequest, OtherSchemesAreNotSent)
{
    OnvifRequest request;
    std::unique_ptr<QNetworkReply> reply(request.get(QStringLiteral("ftp://127.0.0.1/snapshot.jpg"), 10000));
    ASSERT_TRUE(reply && reply->isFinished());
    EXPECT_EQ(reply->error(), QNetworkReply::ProtocolUnknownError);
}

const QByteArray kFailingAnswers[] = {
    "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"cam\"\r\nContent-Length: 0\r\n\r\n",
    "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 5\r\n\r\nfault",
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n",
    kOk + "Content-Length: 2000000\r\n\r\n",   // refused as too large, with a Warning
};

// For each address shape (%1 the peer's port) and each failing answer:
// `send(peer, addr, device)` sends a request to a peer giving that answer and
// returns its finished reply, which `device` then checks. Its error text, the
// reply's and every log line name the peer and neither the user name nor the
// password.
template <typename Shapes, typename Send>
void expectNoTextHoldsTheLogin(const Shapes& shapes, Send send)
{
    for (const char* shape : shapes) {
        for (const QByteArray& answer : kFailingAnswers) {
            SCOPED_TRACE(shape);
            SCOPED_TRACE(answer.left(12).constData());
            AnsweringPeer peer(answer);
            const QString addr =
                QString::fromLatin1(shape).replace(QLatin1String("%1"), QString::number(peer.server.serverPort()));
            LogCapture log;
            OnvifDevice device;
            QSignalSpy errors(&device, &OnvifDevice::receiveError);
            QNetworkReply* reply = send(peer, addr, device);
            ASSERT_TRUE(reply);
            QByteArray data;
            EXPECT_FALSE(device.checkData(reply, data, QStringLiteral("获取设备信息")));
            ASSERT_EQ(errors.count(), 1);
            QStringList texts = log.lines();
            texts << errors.at(0).at(0).toString() << reply->errorString();
            EXPECT_TRUE(texts.join('\n').contains(QStringLiteral("127.0.0.1"))) << texts.join('\n').toStdString();
            for (const QString& text : texts) {
                EXPECT_FALSE(text.contains(QLatin1String("s3cr3t"))) << text.toStdString();
                EXPECT_FALSE(text.contains(QLatin1String("operator"))) << text.toStdString();
            }
        }
    }
}

// An address may carry a user name and password, in its user info, its path
// or its query; no error text and no log line names them, whatever the camera
// answers. The texts name the address as given: a URL re-encodes a query with
// a stray '%', and its encoded parameter names then read as other names.
TEST(HttpReplyRequest, NoErrorTextOrLogLineHoldsTheAddresssCredentials)
{
    // %1 is the peer's port.
    const char* const addresses[] = {
        "http://operator:s3cr3t-pw@127.0.0.1:%1/onvif/device_service",
        "http://127.0.0.1:%1/onvif/device_service?%70wd=s3cr3t-pw%off",
        "http://127.0.0.1:%1/onvif/device_service?%70%77%64=s3cr3t-pw&x=%",
        "http://127.0.0.1:%1/onvif/device_service?a=%&%50WD=s3cr3t-pw",
        "http://127.0.0.1:%1/onvif/device_service?%75ser=operator&pass%77ord=s3cr3t-pw%",
        "http://127.0.0.1:%1/onvif/device_service?user=operator&pwd=s3cr3t-pw://y",
        "http://127.0.0.1:%1/onvif/device_service?user=operator&pwd=s3cr3t-pw%://y",
        "http://127.0.0.1:%1/onvif/device_service?b?pwd=s3cr3t-pw",
        "http://127.0.0.1:%1/onvif/device_service?b?user=operator#pwd=s3cr3t-pw",
        "http://127.0.0.1:%1/onvif/device_service?x=1%26pwd%3Ds3cr3t-pw",
        "http://127.0.0.1:%1/onvif/user=operator&password=s3cr3t-pw&channel=1",
        "http://127.0.0.1:%1/onvif/device_service;pwd=s3cr3t-pw",
        "http://127.0.0.1:%1/onvif/device_service#pwd=s3cr3t-pw",
        "http://127.0.0.1:%1/onvif/device_service?a=1%2526pwd%253Ds3cr3t-pw",
    };
    expectNoTextHoldsTheLogin(addresses, [](AnsweringPeer&, const QString& addr, OnvifDevice& device) {
        device.setOnvifAddr(addr);
        return device.getRequest()->post(addr, kBody, 10000);
    });
}

// A URL reads no host in "http:/user:pw@host/": such an address reaches no
// camera, but a request that keeps it beside a URL that does names it, in
// every text, masked as "http://user:pw@host/" is.
TEST(HttpReplyRequest, NoErrorTextOfAnAddressWithOneSlashHoldsItsCredentials)
{
    const char* const addresses[] = {
        "http:/operator:ab?pwd=s3cr3t-pw@127.0.0.1:%1/onvif/device_service",
        "http:/127.0.0.1:%1/onvif/user=operator&password=s3cr3t-pw",
    };
    expectNoTextHoldsTheLogin(addresses, [](AnsweringPeer& peer, const QString& addr, OnvifDevice& device) {
        QNetworkRequest request;
        setRequestAddress(request, addr);
        request.setUrl(QUrl(peer.url()));
        QNetworkReply* reply = new OnvifHttpReply("POST", request, kBody, device.getRequest());
        onvifreply::limitBody(reply, onvifreply::kMaxSoapBytes, addressWithoutCredentials(addr));
        onvifreply::waitFor(reply, 10000);
        return reply;
    });
}

// An address without a scheme is not sent; its error text names no part of its user info.
TEST(HttpReplyRequest, UnknownSchemeTextHoldsNoUserName)
{
    OnvifRequest request;
    for (const char* addr : {"operator:s3cr3t@127.0.0.1/onvif", "operator:s3cr3t://x@127.0.0.1/onvif"}) {
        SCOPED_TRACE(addr);
        std::unique_ptr<QNetworkReply> reply(request.get(QString::fromLatin1(addr), 10000));
        ASSERT_TRUE(reply && reply->isFinished());
        EXPECT_EQ(reply->error(), QNetworkReply::ProtocolUnknownError);
        EXPECT_FALSE(reply->errorString().contains(QLatin1String("operator"))) << reply->errorString().toStdString();
        EXPECT_FALSE(reply->errorString().contains(QLatin1String("s3cr3t"))) << reply->errorString().toStdString();
    }
}

} // namespace
