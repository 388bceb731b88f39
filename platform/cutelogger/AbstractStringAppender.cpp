/*
 * Parses format strings into token lists once, when they are set, and expands those tokens for
 * each record. formattedString picks the category's format or the default, copies it under a
 * shared lock and builds the text from the copy, so a format change never touches a record being
 * built. m_formatLock guards both the default format and the category table; the setters parse
 * before they take it exclusively.
 */
#include "AbstractStringAppender.h"
#include "LocalTimeLock.h"

#include <QFileInfo>
#include <cstdlib>

namespace {

// Field widths beyond this come from a broken format, not from a layout.
constexpr int kMaxWidth = 1024;

struct NamedKind
{
    const char *name;
    AbstractStringAppender::Token::Kind kind;
};

// Names are matched case-sensitively, which is what separates type from Type. Text has no entry,
// since appendText makes those tokens.
const NamedKind kNames[] = {
    {"time", AbstractStringAppender::Token::Time},
    {"type", AbstractStringAppender::Token::Type},
    {"Type", AbstractStringAppender::Token::TypeUpper},
    {"typeOne", AbstractStringAppender::Token::TypeOne},
    {"TypeOne", AbstractStringAppender::Token::TypeOneUpper},
    {"category", AbstractStringAppender::Token::Category},
    {"line", AbstractStringAppender::Token::Line},
    {"file", AbstractStringAppender::Token::File},
    {"function", AbstractStringAppender::Token::Function},
    {"message", AbstractStringAppender::Token::Message},
};

// Joins neighbouring pieces of literal text: "a%{x}b" arrives as three pieces and ends as one Text
// token, because x is no known name.
void appendText(QVector<AbstractStringAppender::Token> &tokens, const QString &text)
{
    if (text.isEmpty())
        return;
    if (!tokens.isEmpty() && tokens.last().kind == AbstractStringAppender::Token::Text) {
        tokens.last().text += text;
        return;
    }
    AbstractStringAppender::Token t;
    t.text = text;
    tokens.append(t);
}

// The sign picks the side: Info at width -7 gets three spaces after it, at 7 three before it.
QString pad(const QString &value, int width)
{
    if (width < 0)
        return value.leftJustified(-width, QLatin1Char(' '));
    if (width > 0)
        return value.rightJustified(width, QLatin1Char(' '));
    return value;
}

} // namespace

AbstractStringAppender::AbstractStringAppender() : m_format(parseFormat(defaultFormat())) {}
AbstractStringAppender::~AbstractStringAppender() = default;

// The line break belongs to the format; formattedString adds none. Width -7 fits Warning, the
// longest level name.
QString AbstractStringAppender::defaultFormat()
{
    return QStringLiteral("%{time}{yyyy-MM-ddTHH:mm:ss.zzz} [%{type:-7}] <%{function}> %{message}\n");
}

// Has no failure result: whatever is not a valid placeholder stays in the output as literal text,
// so a typing error shows up in the log.
AbstractStringAppender::Format AbstractStringAppender::parseFormat(const QString &format)
{
    Format f;
    f.source = format;
    int pos = 0;
    const int n = format.size();
    while (pos < n) {
        const int start = format.indexOf(QLatin1String("%{"), pos);
        if (start < 0) {
            appendText(f.tokens, format.mid(pos));
            break;
        }
        appendText(f.tokens, format.mid(pos, start - pos));
        const int close = format.indexOf(QLatin1Char('}'), start + 2);
        // An opening brace with no end makes the rest of the string literal.
        if (close < 0) {
            appendText(f.tokens, format.mid(start));
            break;
        }
        const QString inner = format.mid(start + 2, close - start - 2);
        const int colon = inner.indexOf(QLatin1Char(':'));
        const QString name = colon < 0 ? inner : inner.left(colon);
        // Stays true when there is no colon. With one, "type:-7" splits into name type and width
        // -7, while "type:" has an empty number, fails toInt and is kept as text.
        bool widthOk = true;
        int width = colon < 0 ? 0 : inner.mid(colon + 1).toInt(&widthOk);
        const NamedKind *named = nullptr;
        for (const NamedKind &k : kNames)
            if (name == QLatin1String(k.name))
                named = &k;
        if (!named || !widthOk || std::abs(width) > kMaxWidth) {
            appendText(f.tokens, format.mid(start, close - start + 1));
            pos = close + 1;
            continue;
        }
        Token t;
        t.kind = named->kind;
        t.width = width;
        pos = close + 1;
        if (t.kind == Token::Time) {
            t.text = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");
            // Only time takes a second brace group, and only directly after the first. If that
            // group is never closed, the ISO default stays and the brace is read as text on the
            // next round.
            if (pos < n && format.at(pos) == QLatin1Char('{')) {
                const int end = format.indexOf(QLatin1Char('}'), pos + 1);
                if (end >= 0) {
                    t.text = format.mid(pos + 1, end - pos - 1);
                    pos = end + 1;
                }
            }
        }
        f.tokens.append(t);
    }
    return f;
}

QString AbstractStringAppender::format() const
{
    std::shared_lock<std::shared_mutex> l(m_formatLock);
    return m_format.source;
}

void AbstractStringAppender::setFormat(const QString &format)
{
    Format parsed = parseFormat(format);
    std::unique_lock<std::shared_mutex> l(m_formatLock);
    m_format = parsed;
}

QString AbstractStringAppender::categoryFormat(const QString &category) const
{
    std::shared_lock<std::shared_mutex> l(m_formatLock);
    auto it = m_categoryFormats.constFind(category);
    return it == m_categoryFormats.constEnd() ? m_format.source : it->source;
}

void AbstractStringAppender::setCategoryFormat(const QString &category, const QString &format)
{
    Format parsed = parseFormat(format);
    std::unique_lock<std::shared_mutex> l(m_formatLock);
    m_categoryFormats.insert(category, parsed);
}

void AbstractStringAppender::clearCategoryFormat(const QString &category)
{
    std::unique_lock<std::shared_mutex> l(m_formatLock);
    m_categoryFormats.remove(category);
}

// Two scans: forward for the end of the name, backward for its start. In "void Ns::Cls::fn(int)
// const" the first stops at the parenthesis, index 16, the second at the space, index 4, leaving
// characters 5 to 15.
QString AbstractStringAppender::stripFunctionName(const char *function)
{
    if (!function)
        return QString();
    const QString f = QString::fromLatin1(function);
    // The name ends at the parenthesis that opens the argument list; skip
    // template and operator() parentheses by taking the first '(' outside <>.
    int depth = 0;
    int end = f.size();
    for (int i = 0; i < f.size(); ++i) {
        const QChar c = f.at(i);
        if (c == QLatin1Char('<'))
            ++depth;
        else if (c == QLatin1Char('>') && depth > 0)
            --depth;
        else if (c == QLatin1Char('(') && depth == 0) {
            if (f.midRef(i, 3) == QLatin1String("()(")) {
                end = i + 2; // operator()
                break;
            }
            end = i;
            break;
        }
    }
    depth = 0;
    int begin = 0;
    // Read backwards, so > opens a bracket level and < closes it; spaces inside template arguments
    // are thereby skipped. With no return type, as for a constructor, begin stays 0.
    for (int i = end - 1; i >= 0; --i) {
        const QChar c = f.at(i);
        if (c == QLatin1Char('>'))
            ++depth;
        else if (c == QLatin1Char('<') && depth > 0)
            --depth;
        else if ((c == QLatin1Char(' ') || c == QLatin1Char('*') || c == QLatin1Char('&')) && depth == 0) {
            begin = i + 1;
            break;
        }
    }
    return f.mid(begin, end - begin);
}

QString AbstractStringAppender::formattedString(const QDateTime &time, Logger::LogLevel level, const char *file,
                                                int line, const char *function, const QString &category,
                                                const QString &message) const
{
    Format f;
    {
        std::shared_lock<std::shared_mutex> l(m_formatLock);
        auto it = m_categoryFormats.constFind(category);
        // Records without a category take the default format even if one was set for the empty
        // name.
        f = (it == m_categoryFormats.constEnd() || category.isEmpty()) ? m_format : *it;
    }
    QString out;
    out.reserve(message.size() + 64);
    const QString levelName = Logger::levelToString(level);
    for (const Token &t : qAsConst(f.tokens)) {
        QString v;
        switch (t.kind) {
        // Literal text skips the padding below.
        case Token::Text: out += t.text; continue;
        case Token::Time: {
            // Held for this one conversion only. Callers must not hold this lock, since std::mutex
            // is not recursive.
            std::lock_guard<std::mutex> l(cuteLoggerLocalTimeLock());
            v = time.toString(t.text);
            break;
        }
        case Token::Type: v = levelName; break;
        case Token::TypeUpper: v = levelName.toUpper(); break;
        case Token::TypeOne: v = levelName.left(1).toLower(); break;
        case Token::TypeOneUpper: v = levelName.left(1); break;
        case Token::Category: v = category; break;
        case Token::Line: v = QString::number(line); break;
        case Token::File: v = file ? QFileInfo(QString::fromLocal8Bit(file)).fileName() : QString(); break;
        case Token::Function: v = stripFunctionName(function); break;
        case Token::Message: v = message; break;
        }
        out += pad(v, t.width);
    }
    return out;
}
