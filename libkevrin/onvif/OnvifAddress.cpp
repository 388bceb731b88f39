#include "OnvifAddress.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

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

bool namesCredential(const QString& encodedName)
{
    static const QStringList names = {QStringLiteral("pwd"),      QStringLiteral("pass"),
                                      QStringLiteral("passwd"),   QStringLiteral("password"),
                                      QStringLiteral("user"),     QStringLiteral("username")};
    const QString name = QUrl::fromPercentEncoding(encodedName.trimmed().toUtf8());
    return names.contains(name, Qt::CaseInsensitive);
}

// One "&" part of a query. Some cameras part their parameters by ";" too: a
// credential's value is masked to the end of the "&" part, so neither way of
// parting shows any of it.
QString maskedQueryPart(const QString& part)
{
    int from = 0;
    while (from <= part.size()) {
        int to = part.indexOf(QLatin1Char(';'), from);
        if (to < 0)
            to = part.size();
        const int equals = part.midRef(from, to - from).indexOf(QLatin1Char('='));
        if (equals >= 0 && namesCredential(part.mid(from, equals)))
            return part.left(from + equals + 1) + kMasked;
        from = to + 1;
    }
    return part;
}

} // namespace

QString addressWithoutCredentials(const QString& address)
{
    const int scheme = address.indexOf(QLatin1String("://"));
    const int start = scheme < 0 ? 0 : scheme + 3;
    int end = start;
    while (end < address.size() && !QStringLiteral("/?#").contains(address.at(end)))
        ++end;
    const int at = address.lastIndexOf(QLatin1Char('@'), end - 1);
    QString shown = at < start || end == start ? address : address.left(start) + address.mid(at + 1);
    // The query runs to the end of the text: a "#" inside a password is no fragment to show.
    const int query = shown.indexOf(QLatin1Char('?'));
    if (query < 0)
        return shown;
    QStringList parts = shown.mid(query + 1).split(QLatin1Char('&'));
    for (QString& part : parts)
        part = maskedQueryPart(part);
    return shown.left(query + 1) + parts.join(QLatin1Char('&'));
}
