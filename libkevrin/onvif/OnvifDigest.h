#pragma once
// HTTP Digest answers (MD5 with quality of protection) for requests to a camera.
#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

struct OnvifDigestChallenge {
    QString realm;
    QString qop;
    QString nonce;
    QString opaque;
};

// Reads realm, qop, nonce and opaque from a WWW-Authenticate value. A value
// that is not a Digest challenge leaves every field empty; a quoted list such
// as qop="auth,auth-int" keeps only its first item.
OnvifDigestChallenge parseDigestChallenge(const QByteArray& wwwAuthenticate);

// The request target the HTTP client puts on the request line for the
// address `address` as given: its path ("/" when empty) with its query,
// percent-encoding kept, dot segments resolved as RFC 3986 says, and only the
// bytes a target cannot hold encoded. It is the digest URI, which the server
// compares with the request line.
QByteArray digestRequestTarget(const QString& address);

// Where a request keeps the target of the address it was made for: a URL
// keeps neither its percent-encoding nor its dot segments as given.
constexpr QNetworkRequest::Attribute kRequestTargetAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 1);
// Where a request keeps its address as given, for the texts that name it: a
// URL re-encodes it (a stray '%' turns every '%' into "%25", so an encoded
// parameter name no longer reads as the name it stands for).
constexpr QNetworkRequest::Attribute kRequestAddressAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 2);
// Sets `request`'s URL and the target and address it keeps from `address`.
void setRequestAddress(QNetworkRequest& request, const QString& address);
// The target `request` keeps, else the one of its URL.
QByteArray requestTargetOf(const QNetworkRequest& request);
// The address `request` keeps, else its URL's text.
QString requestAddressOf(const QNetworkRequest& request);

// The Host value for `url`: the host alone on the default port 80, else with its port.
QByteArray digestHostHeader(const QUrl& url);

// A fresh client nonce of 32 letters and digits.
QByteArray createClientNonce();

// The Authorization value answering `challenge` for a request with `method`
// ("POST", "GET") and request target `uri`; `nonceCount` is how many
// requests this nonce has answered, this one included.
QByteArray digestAuthorization(const QByteArray& method, const OnvifDigestChallenge& challenge,
                               const QString& userName, const QString& userPwd,
                               const QByteArray& uri, const QByteArray& clientNonce, quint32 nonceCount = 1);

// Counts the requests answered per server nonce. A camera that issues the
// same nonce again refuses a count it has already seen, so each answer to
// that nonce takes the next count. Only the latest nonce is kept.
class OnvifNonceCounter
{
public:
    quint32 next(const QString& nonce);

private:
    QString nonce;
    quint32 count = 0;
};
