#pragma once
// HTTP Digest answers (MD5 with quality of protection) for requests to a camera.
#include <QByteArray>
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

// The request target the HTTP client puts on the request line for `url`:
// the path ("/" when empty) with its query, encoded. It is the digest URI,
// which the server compares with the request line.
QByteArray digestRequestTarget(const QUrl& url);

// The Host value for `url`: the host alone on the default port 80, else with its port.
QByteArray digestHostHeader(const QUrl& url);

// A fresh client nonce of 32 letters and digits.
QByteArray createClientNonce();

// The Authorization value answering `challenge` for a request with `method`
// ("POST", "GET") and request target `uri`, nonce count 00000001.
QByteArray digestAuthorization(const QByteArray& method, const OnvifDigestChallenge& challenge,
                               const QString& userName, const QString& userPwd,
                               const QByteArray& uri, const QByteArray& clientNonce);
