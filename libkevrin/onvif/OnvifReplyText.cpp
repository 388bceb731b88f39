#include "OnvifReplyText.h"

#include <QRegularExpression>
#include <QTextCodec>

QString decodedReplyText(const QByteArray& data, QString* refusal)
{
    int mib = 106;   // UTF-8
    if (data.size() >= 4) {
        const uchar c1 = uchar(data.at(0)), c2 = uchar(data.at(1)), c3 = uchar(data.at(2)), c4 = uchar(data.at(3));
        if ((c1 == 0 && c2 == 0 && c3 == 0xFE && c4 == 0xFF) || (c1 == 0xFF && c2 == 0xFE && c3 == 0 && c4 == 0))
            mib = 1017;   // UTF-32 with its byte order mark
        else if (c1 == 0x3C && c2 == 0 && c3 == 0 && c4 == 0)
            mib = 1019;   // UTF-32LE
        else if (c1 == 0 && c2 == 0 && c3 == 0 && c4 == 0x3C)
            mib = 1018;   // UTF-32BE
        else if ((c1 == 0xFE && c2 == 0xFF) || (c1 == 0xFF && c2 == 0xFE))
            mib = 1015;   // UTF-16 with its byte order mark
        else if (c1 == 0x3C && c2 == 0)
            mib = 1014;   // UTF-16LE
        else if (c1 == 0 && c2 == 0x3C)
            mib = 1013;   // UTF-16BE
    }
    QTextCodec* codec = QTextCodec::codecForMib(mib);
    QTextCodec::ConverterState first;
    QTextCodec::ConverterState declaredState;
    QTextCodec::ConverterState* state = &first;
    QString text = codec->toUnicode(data.constData(), data.size(), state);
    // Anchored at the start and never past the declaration's first '>', so
    // the match costs no more than the declaration's length, however long.
    static const QRegularExpression declaration(
        QStringLiteral("\\A<\\?xml\\s[^>]*?\\bencoding\\s*=\\s*(?:\"([^\">]*)\"|'([^'>]*)')"));
    const QRegularExpressionMatch m = declaration.match(text);
    if (m.hasMatch()) {
        const QString name = m.captured(1).isNull() ? m.captured(2) : m.captured(1);
        QTextCodec* declared = QTextCodec::codecForName(name.toLatin1());
        if (!declared) {
            *refusal = QStringLiteral("unsupported encoding");
            return QString();
        }
        if (declared != codec) {
            state = &declaredState;
            text = declared->toUnicode(data.constData(), data.size(), state);
        }
    }
    // A camera may end a UTF-16 reply with one stray byte (a C string's
    // terminator): the stream reader drops bytes that make no whole
    // character at the end (remainingChars), so they are no refusal here.
    if (state->invalidChars > 0) {
        *refusal = QStringLiteral("incorrectly encoded content");
        return QString();
    }
    return text;
}

namespace {

int skipPast(const QString& text, int from, QLatin1String end)
{
    const int at = text.indexOf(end, from);
    return at < 0 ? -1 : at + end.size();
}

} // namespace

QString replyMarkupRefusal(const QString& text, int maxAttributes)
{
    int i = 0;
    while (i >= 0 && (i = text.indexOf(QLatin1Char('<'), i)) >= 0) {
        const QStringRef at = text.midRef(i);
        if (at.startsWith(QLatin1String("<!--"))) {
            i = skipPast(text, i + 4, QLatin1String("-->"));
            continue;
        }
        if (at.startsWith(QLatin1String("<![CDATA["))) {
            i = skipPast(text, i + 9, QLatin1String("]]>"));
            continue;
        }
        if (at.startsWith(QLatin1String("<?"))) {
            i = skipPast(text, i + 2, QLatin1String("?>"));
            continue;
        }
        // Refused where it starts, before its internal subset is read.
        if (at.startsWith(QLatin1String("<!DOCTYPE")))
            return QStringLiteral("document type declaration");
        // Each '=' of a tag outside its quoted values starts one attribute.
        int attributes = 0;
        QChar quote;
        for (++i; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                quote = c;
            } else if (c == QLatin1Char('=')) {
                if (++attributes > maxAttributes)
                    return QStringLiteral("an element with more than %1 attributes").arg(maxAttributes);
            } else if (c == QLatin1Char('>')) {
                break;
            }
        }
    }
    return QString();
}
