#include "OnvifAddress.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <QVector>

#include <algorithm>

QString findIPv4Address(const QString& text)
{
    static const QRegularExpression re(QStringLiteral(
        "((?:(?:25[0-5]|2[0-4]\\d|[01]?\\d?\\d)\\.){3}(?:25[0-5]|2[0-4]\\d|[01]?\\d?\\d))"));
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() ? m.captured(1) : text;
}

bool isIPv4Address(const QString& text)
{
    static const QRegularExpression re(QStringLiteral(
        "\\A(?:((2[0-4]\\d|25[0-5]|[01]?\\d\\d?)\\.){3}(2[0-4]\\d|25[0-5]|[01]?\\d\\d?))\\z"));
    return re.match(text).hasMatch();
}

int netmaskToPrefix(const QString& mask)
{
    const QStringList parts = mask.split(QLatin1Char('.'));
    if (parts.size() < 4)
        return 0;
    quint32 bits = 0;
    for (int i = 0; i < 4; ++i)
        bits = (bits << 8) | (parts.at(i).toUInt() & 0xFF);
    int prefix = 0;
    while (prefix < 32 && (bits & (0x80000000u >> prefix)))
        ++prefix;
    return prefix;
}

QString prefixToNetmask(int prefix)
{
    if (prefix <= 0)
        return QStringLiteral("0.0.0.0");
    if (prefix >= 32)
        return QStringLiteral("255.255.255.255");
    return ipv4ToText(static_cast<int>(0xFFFFFFFFu << (32 - prefix)));
}

QString ipv4ToText(int address)
{
    const quint32 a = static_cast<quint32>(address);
    return QStringLiteral("%1.%2.%3.%4").arg(a >> 24).arg((a >> 16) & 0xFF).arg((a >> 8) & 0xFF).arg(a & 0xFF);
}

uint textToIpv4(const QString& text)
{
    if (!isIPv4Address(text))
        return 0;
    uint value = 0;
    for (const QString& part : text.split(QLatin1Char('.')))
        value = (value << 8) | part.toUInt();
    return value;
}

QString splitItem(const QString& text, int index)
{
    const QStringList items = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (index < 0 || index >= items.size())
        return QString();
    return items.at(index).trimmed();
}

namespace {

const QString kMasked = QStringLiteral("***");

// A span [begin, end) of an address's text.
struct Span {
    int begin;
    int end;
};

bool endsAuthority(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#');
}

bool isHostChar(QChar c)
{
    return c.isLetterOrNumber() || QStringLiteral("-._~%").contains(c);
}

// Where a host (a name or a bracketed literal) with an optional numeric port
// that starts at `from` ends, when it runs to '/', '?', '#' or the end; -1 when
// no host starts there.
int hostAndPortEnd(const QString& text, int from)
{
    int i = from;
    if (i < text.size() && text.at(i) == QLatin1Char('[')) {
        ++i;
        while (i < text.size() && (isHostChar(text.at(i)) || text.at(i) == QLatin1Char(':')))
            ++i;
        if (i == from + 1 || i >= text.size() || text.at(i) != QLatin1Char(']'))
            return -1;
        ++i;
    } else {
        while (i < text.size() && isHostChar(text.at(i)))
            ++i;
        if (i == from)
            return -1;
    }
    if (i < text.size() && text.at(i) == QLatin1Char(':')) {
        ++i;
        while (i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'))
            ++i;
    }
    return i == text.size() || endsAuthority(text.at(i)) ? i : -1;
}

bool isAddressLiteral(const QStringRef& hostAndPort)
{
    return hostAndPort.startsWith(QLatin1Char('['))
           || isIPv4Address(hostAndPort.left(hostAndPort.indexOf(QLatin1Char(':'))).toString());
}

bool namesCredential(const QStringRef& encodedName)
{
    static const QStringList names = {QStringLiteral("pwd"),      QStringLiteral("pass"),
                                      QStringLiteral("passwd"),   QStringLiteral("password"),
                                      QStringLiteral("user"),     QStringLiteral("username")};
    const QString name = QUrl::fromPercentEncoding(encodedName.trimmed().toUtf8());
    return names.contains(name, Qt::CaseInsensitive);
}

// True when a parameter with a plain name (letters, digits, "-._~%") and a
// '=' starts at `from`.
bool plainParameterAt(const QString& text, int from)
{
    int i = from;
    while (i < text.size() && isHostChar(text.at(i)))
        ++i;
    return i > from && i < text.size() && text.at(i) == QLatin1Char('=');
}

// True where a camera may read a new parameter: after '&', ';' (some cameras
// part them by it), a further '?' or '#' (a query as some cameras split it),
// and after a '/' (some cameras take their login in the path:
// "/user=admin&password=...&channel=1").
bool startsParameter(QChar c)
{
    return c == QLatin1Char('&') || c == QLatin1Char(';') || c == QLatin1Char('?') || c == QLatin1Char('#')
           || c == QLatin1Char('/');
}

// The values of the parameters that carry a user name or password, in the
// path, query and fragment that begin at the first '/', '?' or '#' from
// `from` (the end of the host). A password may hold a raw '&', ';', '/', '?'
// or '#': its value runs to the next "&name=" with a plain name, or to the
// end, so a part like "&ret!" stays inside it.
QVector<Span> parameterValues(const QString& text, int from)
{
    QVector<Span> values;
    int afterHost = from;
    while (afterHost < text.size() && !endsAuthority(text.at(afterHost)))
        ++afterHost;
    if (afterHost >= text.size())
        return values;
    int i = afterHost + 1;
    while (i <= text.size()) {
        int j = i;
        while (j < text.size() && text.at(j) != QLatin1Char('=') && !startsParameter(text.at(j)))
            ++j;
        if (j < text.size() && text.at(j) == QLatin1Char('=') && namesCredential(text.midRef(i, j - i))) {
            int end = j + 1;
            while (end < text.size() && !(text.at(end) == QLatin1Char('&') && plainParameterAt(text, end + 1)))
                ++end;
            values.append({j + 1, end});
            i = end + 1;
            continue;
        }
        while (j < text.size() && !startsParameter(text.at(j)))
            ++j;
        i = j + 1;
    }
    return values;
}

int hexValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if ((u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F'))
        return (u | 0x20) - 'a' + 10;
    return -1;
}

// `text` from `from` on with every "%XX" read as the byte it stands for, as
// a camera that decodes a query before splitting it reads "%26", "%3B",
// "%3F" and "%3D"; `at` holds where each character starts in `text`, and its
// end.
struct Unescaped {
    QString text;
    QVector<int> at;
};

Unescaped unescaped(const QString& text, int from)
{
    Unescaped u;
    for (int i = from; i < text.size();) {
        u.at.append(i);
        const int high = i + 2 < text.size() ? hexValue(text.at(i + 1)) : -1;
        const int low = high >= 0 ? hexValue(text.at(i + 2)) : -1;
        if (text.at(i) == QLatin1Char('%') && low >= 0) {
            u.text += QChar(ushort(high * 16 + low));
            i += 3;
        } else {
            u.text += text.at(i++);
        }
    }
    u.at.append(text.size());
    return u;
}

// The credential values after the host from `from` on, read as given, as a
// camera that decodes escapes first reads it, and as one that decodes them
// twice ("%2526pwd%253D"); sorted, overlaps joined.
QVector<Span> credentialValues(const QString& text, int from)
{
    QVector<Span> values = parameterValues(text, from);
    const Unescaped once = unescaped(text, from);
    for (const Span& span : parameterValues(once.text, 0))
        values.append({once.at.at(span.begin), once.at.at(span.end)});
    const Unescaped twice = unescaped(once.text, 0);
    for (const Span& span : parameterValues(twice.text, 0))
        values.append({once.at.at(twice.at.at(span.begin)), once.at.at(twice.at.at(span.end))});
    std::sort(values.begin(), values.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    QVector<Span> joined;
    for (const Span& span : values) {
        if (!joined.isEmpty() && span.begin <= joined.last().end)
            joined.last().end = qMax(joined.last().end, span.end);
        else
            joined.append(span);
    }
    return joined;
}

bool insideAny(const QVector<Span>& spans, int at)
{
    const auto after = std::upper_bound(spans.cbegin(), spans.cend(), at,
                                        [](int position, const Span& s) { return position < s.begin; });
    return after != spans.cbegin() && at < (after - 1)->end;
}

// How an address reads: where its user info ends (its '@', or -1 for none)
// and whether the text up to its first '/', '?' or '#' is a whole authority
// (optional user info, then a host and port).
struct Reading {
    int userInfoEnd = -1;
    bool plain = false;
};

// The user info runs from `start` to the last '@' that a host follows
// (a name or bracketed literal, an optional numeric port, then '/', '?', '#'
// or the end). A password may hold a raw '/', '?' or '#', so that '@' may come
// after them; but an '@' is also allowed in a path or query. When the text up
// to the first '/', '?' or '#' is a whole authority, a later '@' ends the user
// info only when the text before it could hold a password (a ':') and that
// authority's host is no address literal (a user name is never one), and the
// '@' is not inside a masked parameter value. Doubtful cases are read as user
// info: that masks more, and never shows a password.
Reading readAddress(const QString& text, int start, const QVector<Span>& plainValues)
{
    int first = start;
    while (first < text.size() && !endsAuthority(text.at(first)))
        ++first;
    const int inAuthority = first > start ? text.lastIndexOf(QLatin1Char('@'), first - 1) : -1;
    const int host = inAuthority >= start ? inAuthority + 1 : start;
    Reading reading;
    reading.plain = hostAndPortEnd(text, host) == first;
    reading.userInfoEnd = inAuthority >= start ? inAuthority : -1;
    const int colon = text.indexOf(QLatin1Char(':'), start);
    const bool literalHost = isAddressLiteral(text.midRef(host, first - host));
    for (int at = text.lastIndexOf(QLatin1Char('@')); at >= first && at > 0;
         at = text.lastIndexOf(QLatin1Char('@'), at - 1)) {
        if (hostAndPortEnd(text, at + 1) < 0)
            continue;
        const bool couldHoldPassword = colon >= 0 && colon < at;
        if (reading.plain && (!couldHoldPassword || literalHost || insideAny(plainValues, at)))
            continue;
        reading.userInfoEnd = at;
        break;
    }
    return reading;
}

// Where the authority starts: after "scheme://" when the text begins with a
// scheme (a letter, then letters, digits, '+', '-' or '.'), else at 0. A
// "://" further on belongs to a path or a query value, not to a scheme.
// "scheme:/" with one slash reads as "scheme://", as lenient clients take it.
int authorityStart(const QString& text)
{
    const auto schemeChar = [](QChar c, bool first) {
        const ushort u = c.unicode();
        const bool letter = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
        return letter || (!first && ((u >= '0' && u <= '9') || u == '+' || u == '-' || u == '.'));
    };
    int i = 0;
    while (i < text.size() && schemeChar(text.at(i), i == 0))
        ++i;
    if (i == 0 || text.midRef(i, 2) != QLatin1String(":/"))
        return 0;
    return text.midRef(i, 3) == QLatin1String("://") ? i + 3 : i + 2;
}

} // namespace

QString addressWithoutCredentials(const QString& address)
{
    const int start = authorityStart(address);
    const QVector<Span> plainValues = credentialValues(address, start);
    const Reading reading = readAddress(address, start, plainValues);
    const int rest = reading.userInfoEnd < 0 ? start : reading.userInfoEnd + 1;
    // Read both ways when the address may have none: a value masked in either reading is masked.
    QVector<Span> hidden = credentialValues(address, rest);
    if (reading.plain)
        hidden += plainValues;
    std::sort(hidden.begin(), hidden.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    QString shown = address.left(start);
    int shownTo = rest;
    int maskEnd = -1;
    for (const Span& span : hidden) {
        if (span.end < rest || (span.end == rest && span.begin < rest))
            continue;
        const int begin = qMax(span.begin, rest);
        if (begin < shownTo || begin == maskEnd) {
            shownTo = maskEnd = qMax(shownTo, span.end);
            continue;
        }
        shown += address.midRef(shownTo, begin - shownTo) + kMasked;
        shownTo = maskEnd = span.end;
    }
    return shown + address.midRef(shownTo);
}
