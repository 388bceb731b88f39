#include "OnvifHttpReply.h"
#include "OnvifAddress.h"
#include "OnvifDigest.h"
#include "OnvifReplyLimits.h"

#include <QSslSocket>
#include <QTcpSocket>
#include <QUrl>

#include <cstring>

namespace {

// Beyond any bound a caller sets: a reply nobody watches still cannot grow without end.
constexpr int kMostBody = 64 * 1024 * 1024;

// The error an HTTP status of 400 and above stands for, as the network access manager names it.
QNetworkReply::NetworkError errorForStatus(int status)
{
    switch (status) {
    case 400:
    case 418:
        return QNetworkReply::ProtocolInvalidOperationError;
    case 401:
        return QNetworkReply::AuthenticationRequiredError;
    case 403:
        return QNetworkReply::ContentAccessDenied;
    case 404:
        return QNetworkReply::ContentNotFoundError;
    case 405:
        return QNetworkReply::ContentOperationNotPermittedError;
    case 407:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409:
        return QNetworkReply::ContentConflictError;
    case 410:
        return QNetworkReply::ContentGoneError;
    case 500:
        return QNetworkReply::InternalServerError;
    case 501:
        return QNetworkReply::OperationNotImplementedError;
    case 503:
        return QNetworkReply::ServiceUnavailableError;
    default:
        return status > 500 ? QNetworkReply::UnknownServerError : QNetworkReply::UnknownContentError;
    }
}

QNetworkReply::NetworkError errorForSocket(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
        return QNetworkReply::SslHandshakeFailedError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

bool hasLineBreak(const QByteArray& text)
{
    return text.contains('\r') || text.contains('\n');
}

} // namespace

OnvifHttpReply::OnvifHttpReply(const QByteArray& method, const QNetworkRequest& request, const QByteArray& body,
                               QObject* parent)
    : QNetworkReply(parent)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(method == "POST" ? QNetworkAccessManager::PostOperation : QNetworkAccessManager::GetOperation);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);

    const QUrl url = request.url();
    // The request line's target is the one a Digest answer names.
    QByteArray head = method + ' ' + requestTargetOf(request) + " HTTP/1.1\r\n";
    if (!request.hasRawHeader("Host"))
        head += "Host: " + digestHostHeader(url) + "\r\n";
    for (const QByteArray& name : request.rawHeaderList())
        head += name + ": " + request.rawHeader(name) + "\r\n";
    if (method == "POST" && !request.hasRawHeader("Content-Length"))
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    payload = head + "\r\n" + body;
    // Started from the event loop, so that a caller connects before anything is reported.
    QMetaObject::invokeMethod(this, &OnvifHttpReply::start, Qt::QueuedConnection);
}

OnvifHttpReply::~OnvifHttpReply() = default;

void OnvifHttpReply::start()
{
    if (isFinished())
        return;
    const QUrl target = url();
    const bool https = target.scheme() == QLatin1String("https");
    if (!https && target.scheme() != QLatin1String("http")) {
        // The scheme is read from the address shown: a URL takes a user name before a ':' for one.
        const QString shown = addressWithoutCredentials(requestAddressOf(request()));
        finish(ProtocolUnknownError, QStringLiteral("Protocol \"%1\" is unknown").arg(QUrl(shown).scheme()));
        return;
    }
    // Header values may carry a camera's words (a Digest nonce): they never start a line of their own.
    const QList<QByteArray> names = request().rawHeaderList();
    for (const QByteArray& name : names) {
        if (hasLineBreak(name) || hasLineBreak(request().rawHeader(name))) {
            finish(ProtocolInvalidOperationError, QStringLiteral("a request header holds a line break"));
            return;
        }
    }
    if (https) {
        auto* ssl = new QSslSocket(this);
        socket = ssl;
        connect(ssl, &QSslSocket::encrypted, this, &OnvifHttpReply::send);
    } else {
        socket = new QTcpSocket(this);
        connect(socket, &QAbstractSocket::connected, this, &OnvifHttpReply::send);
    }
    // Qt reads from the kernel only as far as this buffer: no read-ahead past one piece.
    socket->setReadBufferSize(kPiece);
    connect(socket, &QAbstractSocket::readyRead, this, &OnvifHttpReply::readSocket);
    connect(socket, &QAbstractSocket::disconnected, this, &OnvifHttpReply::peerClosed);
    connect(socket, &QAbstractSocket::errorOccurred, this, &OnvifHttpReply::socketFailed);
    if (https)
        static_cast<QSslSocket*>(socket)->connectToHostEncrypted(target.host(), quint16(target.port(443)));
    else
        socket->connectToHost(target.host(), quint16(target.port(80)));
}

void OnvifHttpReply::send()
{
    connectionEnd.watch(socket->socketDescriptor());
    socket->write(payload);
    payload.clear();
}

void OnvifHttpReply::readSocket()
{
    char piece[kPiece];
    while (isRunning() && socket->bytesAvailable() > 0) {
        const qint64 n = socket->read(piece, kPiece);
        if (n <= 0)
            break;
        const int before = buffer.size();
        parser.feed(piece, n, buffer);
        if (!progress(before))
            return;
    }
}

bool OnvifHttpReply::progress(int bodyBefore)
{
    if (parser.headRead() && !headTaken) {
        takeHead();
        if (!isRunning())
            return false;
    }
    if (buffer.size() > bodyBefore) {
        emit readyRead();
        if (!isRunning())
            return false;
        if (buffer.size() > kMostBody) {
            onvifreply::fail(this, UnknownContentError, onvifreply::tooLargeText());
            return false;
        }
    }
    switch (parser.state()) {
    case OnvifHttpParser::State::Done:
        complete();
        return false;
    case OnvifHttpParser::State::Failed:
        switch (parser.fault()) {
        case OnvifHttpParser::Fault::HeadTooLarge:
            emit headTooLarge(OnvifHttpParser::kMaxHead);
            onvifreply::fail(this, UnknownContentError, onvifreply::tooLargeText());
            break;
        case OnvifHttpParser::Fault::CutShort:
            // A body cut short is no answer, though the camera meant to close.
            finish(RemoteHostClosedError,
                   QStringLiteral("connection closed early: %1").arg(QLatin1String(parser.faultDetail())));
            break;
        default:
            finish(ProtocolFailure,
                   QStringLiteral("unreadable HTTP answer: %1").arg(QLatin1String(parser.faultDetail())));
        }
        return false;
    default:
        return true;
    }
}

void OnvifHttpReply::takeHead()
{
    headTaken = true;
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, parser.status());
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, parser.reason());
    for (const auto& h : parser.headers())
        if (!hasRawHeader(h.first))
            setRawHeader(h.first, parser.header(h.first));
    emit metaDataChanged();
}

void OnvifHttpReply::peerClosed()
{
    if (!isRunning())
        return;
    readSocket();   // what the socket still holds
    if (!isRunning())
        return;
    // Only an orderly close ends an answer without framing; after a reset
    // before the FIN the bytes that came may be any part of it, so the answer
    // was cut short. A reset after the FIN leaves the answer whole.
    if (connectionEnd.closedInOrder())
        parser.peerClosed();
    else
        parser.connectionLost();
    progress(buffer.size());
}

void OnvifHttpReply::socketFailed(QAbstractSocket::SocketError error)
{
    if (error == QAbstractSocket::RemoteHostClosedError)
        peerClosed();
    else
        finish(errorForSocket(error), socket->errorString());
}

void OnvifHttpReply::complete()
{
    const int status = parser.status();
    // The address is named as it was given and without its credentials: error texts reach the log.
    const QString addr = addressWithoutCredentials(requestAddressOf(request()));
    if (status >= 400)
        finish(errorForStatus(status), QStringLiteral("Error transferring %1 - server replied: %2")
                                           .arg(addr, QString::fromLatin1(parser.reason())));
    else
        finish(NoError, QString());
}

void OnvifHttpReply::finish(NetworkError code, const QString& text)
{
    if (isFinished())
        return;
    if (socket) {
        socket->disconnect(this);
        socket->abort();
    }
    connectionEnd.release();
    if (code != NoError)
        setError(code, text);
    setFinished(true);
    if (code != NoError)
        emit errorOccurred(code);
    emit finished();
}

void OnvifHttpReply::abort()
{
    if (isFinished())
        return;
    // What arrived is dropped at once: an aborted answer holds no memory.
    buffer.clear();
    readPos = 0;
    finish(OperationCanceledError, QStringLiteral("Operation canceled"));
}

qint64 OnvifHttpReply::bytesAvailable() const
{
    return QNetworkReply::bytesAvailable() + buffer.size() - readPos;
}

qint64 OnvifHttpReply::readData(char* data, qint64 maxSize)
{
    const qint64 n = qMin<qint64>(maxSize, buffer.size() - readPos);
    if (n <= 0)
        return isFinished() ? -1 : 0;
    std::memcpy(data, buffer.constData() + readPos, size_t(n));
    readPos += n;
    if (readPos == buffer.size()) {
        buffer.clear();
        readPos = 0;
    }
    return n;
}
