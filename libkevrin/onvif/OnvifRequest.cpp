/*
 * Sends HTTP requests to one camera and hands back the replies. The waited-for calls build a
 * request, send it, put a body bound on the reply and then block in a nested event loop. When the
 * camera answers with an authentication error, auth() and getAuthorized() send the request a
 * second time with a Digest login, but only if the URL lies on the host stored by setDeviceAddr(),
 * which therefore has to be called first. startPost2() does not wait: its reply comes back through
 * finished(), which turns the body into signals and releases the reply.
 */
#include "OnvifRequest.h"
#include "OnvifAddress.h"
#include "OnvifDigest.h"
#include "OnvifHttpReply.h"
#include "OnvifQuery.h"
#include "OnvifReplyLimits.h"

#include "Logger.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QUrl>

LOGGING_CATEGORY("kevrin")

using namespace onvifreply;

OnvifRequest::OnvifRequest(QObject* parent)
    : QObject(parent)
{
    // Queued signal connections can carry receiveEvent's argument only when its type is registered
    // with the meta-object system.
    qRegisterMetaType<OnvifEventInfo>("OnvifEventInfo");
}

OnvifRequest::~OnvifRequest() = default;

// The host is taken out once here and compared on each challenge. Until an address with a host is
// set, digestHost is empty and no challenge gets an answer.
void OnvifRequest::setDeviceAddr(const QString& onvifAddr)
{
    deviceAddr = onvifAddr;
    digestHost = QUrl(onvifAddr).host();
}

QString OnvifRequest::peerOf(const QString& url) const
{
    return addressWithoutCredentials(deviceAddr.isEmpty() ? url : deviceAddr);
}

bool OnvifRequest::answersDigestFor(const QUrl& url) const
{
    return url.scheme() == QLatin1String("http") && !digestHost.isEmpty()
           && url.host().compare(digestHost, Qt::CaseInsensitive) == 0;
}

void OnvifRequest::initRequest(QNetworkRequest& request, const QString& url)
{
    setRequestAddress(request, url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/soap+xml;charset=utf-8;"));
    request.setRawHeader("Connection", "close");
}

// The request's address must be final before this call, because the digest is computed over the
// request target and the method. The method passed here must be the one later given to send(), or
// the camera computes a different digest.
void OnvifRequest::authorize(QNetworkRequest& request, const QByteArray& method,
                             const OnvifDigestChallenge& challenge, const QString& userName, const QString& userPwd)
{
    const QByteArray uri = requestTargetOf(request);
    request.setRawHeader("Host", digestHostHeader(request.url()));
    request.setRawHeader("Authorization", digestAuthorization(method, challenge, userName, userPwd, uri,
                                                              createClientNonce(), nonceCounter.next(challenge.nonce)));
}

QNetworkReply* OnvifRequest::send(const QByteArray& method, const QNetworkRequest& request, const QByteArray& data)
{
    if (QThread::currentThread() != thread()) {
        LOG_WARNING("(onvreq) request from a thread other than the ONVIF thread refused");
        return nullptr;
    }
    return new OnvifHttpReply(method, request, data, this);
}

// Common path of get() and post(), without any login. An authentication error is returned to the
// caller like any other result.
QNetworkReply* OnvifRequest::getData(const QString& url, bool get, const QByteArray& data, int timeout)
{
    if (url.isEmpty() || (!get && data.isEmpty()))
        return nullptr;
    QNetworkRequest request;
    initRequest(request, url);
    QNetworkReply* reply = send(get ? "GET" : "POST", request, get ? QByteArray() : data);
    if (!reply)
        return nullptr;
    // Emitted before the wait, so listeners learn of the request before its answer or timeout.
    if (!get)
        emit sendData(data, url);
    limitBody(reply, kMaxSoapBytes, peerOf(url));
    waitFor(reply, timeout);
    return reply;
}

QNetworkReply* OnvifRequest::get(const QString& url, int timeout)
{
    return getData(url, true, QByteArray(), timeout);
}

QNetworkReply* OnvifRequest::post(const QString& url, const QByteArray& data, int timeout)
{
    return getData(url, false, data, timeout);
}

// The first attempt goes out without the login, as the camera's challenge supplies the nonce that
// the digest needs. Each attempt has its own time limit, so with a timeout of 1500 ms the call can
// block for about 3000 ms.
QNetworkReply* OnvifRequest::auth(const QString& userName, const QString& userPwd, const QString& url,
                                  const QByteArray& data, int timeout)
{
    QNetworkReply* first = getData(url, false, data, timeout);
    // A success, a timeout or another error is final and goes to the caller as it is.
    if (!first || first->error() != QNetworkReply::AuthenticationRequiredError)
        return first;
    // Copying the request keeps the address and headers of the first attempt, so authorize() only
    // has to add its own.
    QNetworkRequest retry = first->request();
    if (!answersDigestFor(retry.url())) {
        // Named by the address as given: the host a URL reads may be part of a raw password.
        LOG_INFO("(onvreq) authentication asked by %s not answered: not the device's host",
                 qPrintable(addressWithoutCredentials(url)));
        return first;
    }
    const OnvifDigestChallenge challenge = parseDigestChallenge(first->rawHeader("WWW-Authenticate"));
    // The challenge has been parsed by now, so the first reply is no longer needed. From here on
    // the caller gets only the second one.
    first->deleteLater();

    authorize(retry, "POST", challenge, userName, userPwd);
    // The first attempt already passed the thread check in send() on this same thread, so this
    // reply is not null.
    QNetworkReply* reply = send("POST", retry, data);
    // Bounded like the first attempt: a camera that never answers cannot hold the thread.
    limitBody(reply, kMaxSoapBytes, peerOf(url));
    waitFor(reply, timeout);
    return reply;
}

// Works like auth(), but for a GET, with the caller's own body bound on both attempts.
QNetworkReply* OnvifRequest::getAuthorized(const QString& url, const QString& userName, const QString& userPwd,
                                           int timeout, qint64 maxBody)
{
    if (url.isEmpty())
        return nullptr;
    QNetworkRequest request;
    initRequest(request, url);
    QNetworkReply* first = send("GET", request, QByteArray());
    if (!first)
        return nullptr;
    limitBody(first, maxBody, peerOf(url));
    waitFor(first, timeout);
    if (first->error() != QNetworkReply::AuthenticationRequiredError)
        return first;
    // Taken as a copy, since it is still parsed after the first reply has been scheduled for
    // deletion.
    const QByteArray challengeText = first->rawHeader("WWW-Authenticate");
    // Only Digest keeps the password off the wire; a Basic or unknown challenge stays unanswered.
    if (!answersDigestFor(request.url()) || !challengeText.startsWith("Digest")) {
        LOG_INFO("(onvreq) authentication asked for a GET by %s not answered",
                 qPrintable(addressWithoutCredentials(url)));
        return first;
    }
    first->deleteLater();
    authorize(request, "GET", parseDigestChallenge(challengeText), userName, userPwd);
    QNetworkReply* reply = send("GET", request, QByteArray());
    limitBody(reply, maxBody, peerOf(url));
    waitFor(reply, timeout);
    return reply;
}

// The reply deletes itself through finished(), so a caller that keeps the pointer must not use it
// after control has returned to the event loop following the finish.
QNetworkReply* OnvifRequest::startPost2(const QString& url, const QByteArray& data, int timeLimit)
{
    if (url.isEmpty() || data.isEmpty())
        return nullptr;
    QNetworkRequest request;
    initRequest(request, url);
    QNetworkReply* reply = send("POST", request, data);
    if (!reply)
        return nullptr;
    // Connected before the limits are set, so that a finish caused by one of them also reaches
    // finished(). The lambda supplies the reply, which the signal does not carry, and this object
    // as context ends the connection when it is destroyed.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
    limitBody(reply, kMaxPullBytes, peerOf(url));
    limitTime(reply, timeLimit);
    emit sendData(data, url);
    return reply;
}

void OnvifRequest::post2(const QString& url, const QByteArray& data)
{
    // One minute of waiting at the camera plus the margin of 5000 ms gives a limit of 65000 ms.
    startPost2(url, data, pullTimeLimit(QStringLiteral("PT1M")));
}

// Every path ends in deleteLater(), because the reply is still emitting its signal while this
// runs. A failed pull ends without a signal from here.
void OnvifRequest::finished(QNetworkReply* reply)
{
    if (reply->error() != QNetworkReply::NoError) {
        reply->deleteLater();
        return;
    }
    const QByteArray body = reply->readAll();
    if (!body.isEmpty()) {
        // The raw body is announced even when the parser then rejects it, in which case no
        // receiveEvent follows.
        emit receiveData(body);
        OnvifQuery query;
        if (query.setData(body, QString()))
            emit receiveEvent(query.parsePullMessages());
    }
    reply->deleteLater();
}
