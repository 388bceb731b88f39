/*
 * Computes what a client needs to answer an HTTP Digest challenge. setRequestAddress stores an
 * address and its request target on a request, and requestTargetOf gives that target back for
 * hashing. The fields parseDigestChallenge extracts, a nonce from createClientNonce and a count
 * from OnvifNonceCounter are then combined by digestAuthorization into one header value. The
 * target that is hashed must match the one on the request line, so the path is normalized and
 * encoded here, on the bytes of the address, without a URL class in between.
 */
#include "OnvifDigest.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <cstring>

namespace {

QByteArray md5Hex(const QByteArray& text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
}

// RFC 3986 section 5.2.4 on a path as given; encoded dots are no dot segments.
// The input is walked by position and each output segment is dropped by one
// backward scan over itself, so the work is linear in the path's length.
QByteArray removeDotSegments(const QByteArray& in)
{
    QByteArray out;
    out.reserve(in.size());
    // Without a slash in the output lastIndexOf gives -1, which the max turns into an empty
    // output, so ".." cannot climb above the root.
    const auto dropLastSegment = [&out] { out.truncate(std::max(0, out.lastIndexOf('/'))); };
    const auto restIs = [&in](int at, const char* text) {
        return in.size() - at == int(std::strlen(text)) && in.endsWith(text);
    };
    const auto restStarts = [&in](int at, const char* text) {
        const int n = int(std::strlen(text));
        return in.size() - at >= n && std::memcmp(in.constData() + at, text, size_t(n)) == 0;
    };
    int at = 0;
    while (at < in.size()) {
        if (restStarts(at, "../")) {
            at += 3;
        } else if (restStarts(at, "./") || restStarts(at, "/./")) {
            // For "/./" this stops on the second slash, which then starts the next segment; "/../"
            // below does the same with 3.
            at += 2;
        } else if (restIs(at, "/.")) {
            out += '/';
            break;
        } else if (restStarts(at, "/../")) {
            at += 3;
            dropLastSegment();
        } else if (restIs(at, "/..")) {
            dropLastSegment();
            out += '/';
            break;
        } else if (restIs(at, ".") || restIs(at, "..")) {
            break;
        } else {
            // The search starts after the current byte, so a segment takes its leading slash along
            // and the loop always advances. "/a/b/../c" builds "/a", "/a/b", falls back to "/a"
            // and ends as "/a/c".
            const int next = in.indexOf('/', at + 1);
            const int end = next < 0 ? in.size() : next;
            out.append(in.constData() + at, end - at);
            at = end;
        }
    }
    return out;
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool keptInTarget(const QByteArray& text, int i)
{
    static const char kept[] = "-._~!$&'()*+,;=:@/?";
    const char c = text.at(i);
    // A '%' counts as an escape only with two hex digits after it, so "%20" passes and the '%' of
    // "%zz" becomes "%25".
    const bool escape = c == '%' && i + 2 < text.size() && isHex(text.at(i + 1)) && isHex(text.at(i + 2));
    // strchr also finds the terminating zero of its list, hence the separate test that keeps a
    // zero byte out.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || escape
           || (c != '\0' && std::strchr(kept, c) != nullptr);
}

// Encodes only what a request target cannot hold; an existing "%XX" stays as
// it is. The result is sized once: an address may be long.
QByteArray encodeTarget(const QByteArray& text)
{
    static const char hexDigits[] = "0123456789ABCDEF";
    // Each byte to encode grows from one to three, so it adds 2. The loop that writes must use the
    // same test as this one, or it would run past the buffer or leave part of it unset.
    int size = text.size();
    for (int i = 0; i < text.size(); ++i)
        size += keptInTarget(text, i) ? 0 : 2;
    if (size == text.size())
        return text;
    QByteArray out(size, Qt::Uninitialized);
    char* o = out.data();
    for (int i = 0; i < text.size(); ++i) {
        // The uchar casts below keep bytes above 0x7F from giving a negative table index: 0xC3
        // becomes "%C3".
        const char c = text.at(i);
        if (keptInTarget(text, i)) {
            *o++ = c;
        } else {
            *o++ = '%';
            *o++ = hexDigits[uchar(c) >> 4];
            *o++ = hexDigits[uchar(c) & 0xF];
        }
    }
    return out;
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
        // A pointer to member lets one loop fill whichever field the name belongs to.
        QString OnvifDigestChallenge::*field;
    } fields[] = {
        {"realm", 6, &OnvifDigestChallenge::realm},
        {"qop", 4, &OnvifDigestChallenge::qop},
        {"nonce", 6, &OnvifDigestChallenge::nonce},
        {"opaque", 7, &OnvifDigestChallenge::opaque},
    };
    // "Digest" and the blank after it are 7 characters.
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

QByteArray digestRequestTarget(const QString& address)
{
    QByteArray text = address.trimmed().toUtf8();
    // The fragment goes first, so that a '?' or a slash inside it is not taken for part of the
    // target.
    const int fragment = text.indexOf('#');
    if (fragment >= 0)
        text.truncate(fragment);
    const int scheme = text.indexOf("://");
    if (scheme >= 0 && scheme < text.indexOf('/')) {
        int authorityEnd = scheme + 3;
        // A '?' ends the authority too, so an address with a query but no path yields "/?" and the
        // query.
        while (authorityEnd < text.size() && text.at(authorityEnd) != '/' && text.at(authorityEnd) != '?')
            ++authorityEnd;
        text.remove(0, authorityEnd);
    }
    const int q = text.indexOf('?');
    // Dot segments are resolved in the path alone; "/a/../b?p=../c" becomes "/b?p=../c".
    QByteArray path = removeDotSegments(q < 0 ? text : text.left(q));
    if (path.isEmpty())
        path = "/";
    return encodeTarget(path) + (q < 0 ? QByteArray() : '?' + encodeTarget(text.mid(q + 1)));
}

void setRequestAddress(QNetworkRequest& request, const QString& address)
{
    request.setUrl(QUrl(address));
    // The attributes do not follow a later setUrl on the request, so a changed address has to come
    // through this function again.
    request.setAttribute(kRequestTargetAttribute, digestRequestTarget(address));
    request.setAttribute(kRequestAddressAttribute, address);
}

QString requestAddressOf(const QNetworkRequest& request)
{
    const QVariant kept = request.attribute(kRequestAddressAttribute);
    return kept.isValid() ? kept.toString() : request.url().toString();
}

QByteArray requestTargetOf(const QNetworkRequest& request)
{
    const QVariant kept = request.attribute(kRequestTargetAttribute);
    if (kept.isValid())
        return kept.toByteArray();
    // For a request that was not set up by setRequestAddress; the fully encoded text is the
    // nearest to what is sent.
    return digestRequestTarget(request.url().toString(QUrl::FullyEncoded));
}

QByteArray digestHostHeader(const QUrl& url)
{
    QByteArray host = QUrl::toAce(url.host());
    // QUrl::host gives an IPv6 address without its brackets, and they are needed to tell its
    // colons from the one before the port: "[::1]:8080".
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
    // sizeof counts the terminating zero, so one is taken off: 62 characters, and bounded excludes
    // its upper limit, giving indexes 0 to 61.
    for (char& c : nonce)
        c = alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet - 1))];
    return nonce;
}

QByteArray digestAuthorization(const QByteArray& method, const OnvifDigestChallenge& challenge,
                               const QString& userName, const QString& userPwd,
                               const QByteArray& uri, const QByteArray& clientNonce, quint32 nonceCount)
{
    // The count is eight hex digits, 10 being "0000000a", and the same text has to go into both
    // the hash and the line.
    const QByteArray nc = QByteArray::number(nonceCount, 16).rightJustified(8, '0');
    // The password enters this hash and is not written to the line.
    const QByteArray a1 = md5Hex(userName.toUtf8() + ':' + challenge.realm.toUtf8() + ':' + userPwd.toUtf8());
    const QByteArray a2 = md5Hex(method + ':' + uri);
    // The server repeats this calculation from the values listed below, so a value changed in one
    // place must change in the other.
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
    // Starting over at the largest count avoids a wrap to 0. Nonces A, A, B, A give 1, 2, 1, 1,
    // since A is forgotten once B arrives.
    if (serverNonce != nonce || count == 0xffffffffu) {
        nonce = serverNonce;
        count = 0;
    }
    return ++count;
}
