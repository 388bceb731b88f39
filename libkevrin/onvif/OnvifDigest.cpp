#include "OnvifDigest.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QStringList>

namespace {

QByteArray md5Hex(const QByteArray& text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
}

} // namespace

OnvifDigestChallenge parseDigestChallenge(const QByteArray& wwwAuthenticate)
{
    OnvifDigestChallenge challenge;
    const QString text = QString::fromUtf8(wwwAuthenticate);
    if (!text.startsWith(QLatin1String("Digest")))
        return challenge;
    // Each name is tested with its "=" length: "realm=" 6, "qop=" 4, "nonce=" 6, "opaque=" 7.
    const struct {
        const char* name;
        int skip;
        QString OnvifDigestChallenge::*field;
    } fields[] = {
        {"realm", 6, &OnvifDigestChallenge::realm},
        {"qop", 4, &OnvifDigestChallenge::qop},
        {"nonce", 6, &OnvifDigestChallenge::nonce},
        {"opaque", 7, &OnvifDigestChallenge::opaque},
    };
    const QStringList parts = text.mid(7).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& raw : parts) {
        const QString part = raw.trimmed();
        for (const auto& f : fields) {
            if (part.startsWith(QLatin1String(f.name))) {
                challenge.*(f.field) = part.mid(f.skip).remove(QLatin1Char('"'));
                break;
            }
        }
    }
    return challenge;
}

QByteArray digestRequestTarget(const QUrl& url)
{
    QUrl copy = url;
    QUrl::FormattingOptions format = QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment
                                     | QUrl::FullyEncoded;
    if (copy.path().isEmpty())
        copy.setPath(QStringLiteral("/"));
    else
        format |= QUrl::NormalizePathSegments;
    return copy.toEncoded(format);
}

QByteArray digestHostHeader(const QUrl& url)
{
    QByteArray host = QUrl::toAce(url.host());
    if (url.host().contains(QLatin1Char(':')))
        host = '[' + url.host().toLatin1() + ']';
    const int port = url.port();
    if (port != -1 && port != 80)
        host += ':' + QByteArray::number(port);
    return host;
}

QByteArray createClientNonce()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray nonce(32, Qt::Uninitialized);
    for (char& c : nonce)
        c = alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet - 1))];
    return nonce;
}

QByteArray digestAuthorization(const QByteArray& method, const OnvifDigestChallenge& challenge,
                               const QString& userName, const QString& userPwd,
                               const QByteArray& uri, const QByteArray& clientNonce, quint32 nonceCount)
{
    const QByteArray nc = QByteArray::number(nonceCount, 16).rightJustified(8, '0');
    const QByteArray a1 = md5Hex(userName.toUtf8() + ':' + challenge.realm.toUtf8() + ':' + userPwd.toUtf8());
    const QByteArray a2 = md5Hex(method + ':' + uri);
    const QByteArray response = md5Hex(a1 + ':' + challenge.nonce.toUtf8() + ':' + nc + ':' + clientNonce
                                       + ':' + challenge.qop.toUtf8() + ':' + a2);
    const auto quoted = [](const char* name, const QByteArray& value) {
        return QByteArray(name) + "=\"" + value + '"';
    };
    // The first part is a single blank, so the line begins "Digest  ,"; the
    // cameras and servers it is sent to skip the empty item.
    const QList<QByteArray> parts = {
        " ",
        quoted("username", userName.toUtf8()),
        quoted("realm", challenge.realm.toUtf8()),
        quoted("qop", challenge.qop.toUtf8()),
        quoted("algorithm", "MD5"),
        quoted("uri", uri),
        quoted("nonce", challenge.nonce.toUtf8()),
        "nc=" + nc,
        quoted("cnonce", clientNonce),
        quoted("opaque", challenge.opaque.toUtf8()),
        quoted("response", response),
    };
    QByteArray line = "Digest ";
    for (int i = 0; i < parts.size(); ++i) {
        if (i)
            line += ',';
        line += parts.at(i);
    }
    return line;
}

quint32 OnvifNonceCounter::next(const QString& serverNonce)
{
    if (serverNonce != nonce || count == 0xffffffffu) {
        nonce = serverNonce;
        count = 0;
    }
    return ++count;
}
