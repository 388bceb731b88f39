#pragma once
// SOAP over HTTP to one ONVIF camera: waited-for posts and gets, a post that
// answers an HTTP Digest challenge, and a fire-and-forget post for event pulls.
// Each exchange is an OnvifHttpReply on a socket of this object's thread.
#include "OnvifDigest.h"
#include "OnvifRecords.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QNetworkReply;
class QNetworkRequest;
class QUrl;

class OnvifRequest : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultTimeout = 1500;

    explicit OnvifRequest(QObject* parent = nullptr);
    ~OnvifRequest() override;

    // The device's service address: a Digest challenge is answered only for
    // http URLs on its host, so the login never goes to another host.
    void setDeviceAddr(const QString& onvifAddr);

    // Every waited-for request is bounded: a reply still running when its
    // wait ends, or whose body is beyond its bound (kMaxSoapBytes unless
    // given), is aborted and carries the reason (OnvifReplyLimits.h).

    // A waited-for GET that answers a Digest challenge (never another kind)
    // with the login, only for http URLs on the device's host. A body
    // announced or grown beyond `maxBody` bytes aborts the reply. The reply
    // belongs to the caller.
    QNetworkReply* getAuthorized(const QString& url, const QString& userName, const QString& userPwd, int timeout,
                                 qint64 maxBody);
    // post2 that hands out its reply (still owned by this object) for
    // watching or aborting; null when nothing was sent. The reply fails as a
    // timeout after `timeLimit` ms and as too large beyond the pull bound.
    QNetworkReply* startPost2(const QString& url, const QByteArray& data, int timeLimit);

signals:
    void sendData(const QByteArray& data, const QString& url);
    void receiveData(const QByteArray& data);
    void receiveEvent(const OnvifEventInfo& event);

public slots:
    void finished(QNetworkReply* reply);
    void initRequest(QNetworkRequest& request, const QString& url);
    // The reply (finished or not when `timeout` ran out) belongs to the caller;
    // null for an empty URL or an empty POST body.
    QNetworkReply* getData(const QString& url, bool get, const QByteArray& data, int timeout);
    QNetworkReply* get(const QString& url, int timeout = kDefaultTimeout);
    QNetworkReply* post(const QString& url, const QByteArray& data, int timeout = kDefaultTimeout);
    QNetworkReply* auth(const QString& userName, const QString& userPwd, const QString& url,
                        const QByteArray& data, int timeout = kDefaultTimeout);
    void post2(const QString& url, const QByteArray& data);

private:
    bool answersDigestFor(const QUrl& url) const;
    // Sets the Host and the Authorization that answer `challenge` for a
    // `method` request, with the next count of the challenge's nonce.
    void authorize(QNetworkRequest& request, const QByteArray& method, const OnvifDigestChallenge& challenge,
                   const QString& userName, const QString& userPwd);
    // The device a refusal is logged for: its address, else the URL asked,
    // without user name and password.
    QString peerOf(const QString& url) const;
    // Starts one exchange, a child of this object; null when called from
    // another thread than this object's, whose event loop serves the socket.
    QNetworkReply* send(const QByteArray& method, const QNetworkRequest& request, const QByteArray& data);
    QString deviceAddr;
    QString digestHost;
    OnvifNonceCounter nonceCounter;
};
