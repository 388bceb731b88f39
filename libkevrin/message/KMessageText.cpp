// IPv4 texts and the GBK code page of older cameras.
#include "KMessageParse.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTextCodec>

namespace {

// Dotted IPv4 address with each octet 0 to 255; ASCII digits only.
const QRegularExpression &ipPattern()
{
    static const QRegularExpression re(QRegularExpression::anchoredPattern(
        QStringLiteral("((2[0-4][0-9]|25[0-5]|[01]?[0-9][0-9]?)\\.){3}(2[0-4][0-9]|25[0-5]|[01]?[0-9][0-9]?)")));
    return re;
}

// Looked up once: the codec itself converts from any thread.
QTextCodec *gbk()
{
    static QTextCodec *const codec = QTextCodec::codecForName("GBK");
    return codec;
}

} // namespace

QString KMessageParse::ipToString(uint32_t ip)
{
    return QStringLiteral("%1.%2.%3.%4").arg(ip >> 24).arg((ip >> 16) & 0xFF).arg((ip >> 8) & 0xFF).arg(ip & 0xFF);
}

bool KMessageParse::isValidIp(const QString &text) { return ipPattern().match(text).hasMatch(); }

uint32_t KMessageParse::ipFromString(const QString &text)
{
    if (!isValidIp(text))
        return 0;
    uint32_t ip = 0;
    for (const QString &octet : text.split(QLatin1Char('.')))
        ip = (ip << 8) | (octet.toUInt() & 0xFF);
    return ip;
}

QByteArray KMessageParse::toGbk(const QString &text)
{
    QTextCodec *codec = gbk();
    return codec ? codec->fromUnicode(text) : QByteArray();
}

QString KMessageParse::fromGbk(const QByteArray &bytes)
{
    QTextCodec *codec = gbk();
    return codec ? codec->toUnicode(bytes) : QString();
}
