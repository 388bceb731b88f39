#include "zd_ini_lines.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTextCodec>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// The first character of a key or group name as the settings library
// unescapes it is "/": "\" is "/", "%XX" and "%UXXXX" a character by its code.
bool beginsWithSlash(const char *name, int n)
{
    if (n == 0)
        return false;
    if (name[0] == '\\' || name[0] == '/')
        return true;
    if (name[0] != '%' || n < 2)
        return false;
    const bool wide = name[1] == 'U';
    const int first = wide ? 2 : 1;
    const int digits = wide ? 4 : 2;
    if (first + digits > n)
        return false;
    bool ok = false;
    return QByteArray(name + first, digits).toInt(&ok, 16) == '/' && ok;
}

bool isPlainNameChar(uint c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

// `digits` upper-case hex digits at `p`, as the settings library writes them; -1 otherwise.
int upperHex(const char *p, int digits)
{
    int v = 0;
    for (int k = 0; k < digits; ++k) {
        const char c = p[k];
        if (c >= '0' && c <= '9')
            v = v * 16 + (c - '0');
        else if (c >= 'A' && c <= 'F')
            v = v * 16 + (c - 'A' + 10);
        else
            return -1;
    }
    return v;
}

// A key or group name exactly as the settings library writes the name it
// reads from it: letters, digits and "_-." as they are, any other character
// as "%XX" (up to U+00FF) or "%UXXXX", and, where `slashes`, a "\" for "/".
bool writtenAsItStands(const char *name, int n, bool slashes)
{
    if (n == 0)
        return false;
    for (int k = 0; k < n; ++k) {
        const uchar c = uchar(name[k]);
        if (isPlainNameChar(c) || (slashes && c == '\\'))
            continue;
        if (c != '%')
            return false;
        const bool wide = k + 1 < n && name[k + 1] == 'U';
        const int first = k + (wide ? 2 : 1);
        const int digits = wide ? 4 : 2;
        const int v = first + digits <= n ? upperHex(name + first, digits) : -1;
        if (v < 0 || (wide ? v <= 0xFF : isPlainNameChar(uint(v)) || v == '/'))
            return false;
        k = first + digits - 1;
    }
    return true;
}

// A group line's name the settings library writes back as it stands.
bool groupAsItStands(const QByteArray &name)
{
    // Its keys are outside any group, and written so.
    if (qstricmp(name.constData(), "general") == 0)
        return true;
    return name == "%General" || writtenAsItStands(name.constData(), name.size(), false);
}

// The value after a key's "=" as the settings library writes back what it
// reads from it: UTF-8 throughout (another byte would become U+FFFD), no
// byte-order mark (it would be dropped), and a text or a number, or one of
// the forms the station writes itself ("@@" for a text beginning with "@",
// "@Point", "@Size" and "@Rect" of whole numbers, "@Invalid()"). Any other
// "@" form ("@Variant", "@ByteArray", "@String", "@DateTime", a damaged one)
// is kept as it is, whatever the library would make of it.
bool valueAsItStands(const char *p, int n)
{
    static QTextCodec *const utf8 = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    utf8->toUnicode(p, n, &state);
    if (state.invalidChars != 0 || state.remainingChars != 0 || QByteArray::fromRawData(p, n).contains("\xEF\xBB\xBF"))
        return false;
    int i = 0;
    while (i < n && isBlank(p[i]))
        ++i;
    if (i < n && p[i] == '"')
        ++i;
    if (i == n || p[i] != '@' || (i + 1 < n && p[i + 1] == '@'))
        return true;
    int end = n;
    while (end > i && isBlank(p[end - 1]))
        --end;
    if (end > i && p[end - 1] == '"' && p[i - 1] == '"')
        --end;
    const QByteArray form = QByteArray::fromRawData(p + i, end - i);
    if (form == "@Invalid()")
        return true;
    static const QRegularExpression whole(QStringLiteral("^@(Point|Size)\\((-?\\d+) (-?\\d+)\\)$|^@Rect\\((-?\\d+) (-?\\d+) (-?\\d+) (-?\\d+)\\)$"));
    const QRegularExpressionMatch m = whole.match(QString::fromLatin1(form));
    if (!m.hasMatch())
        return false;
    // Each number as the library writes it: no leading zero or "+", within int.
    for (int k = 2; k <= m.lastCapturedIndex(); ++k) {
        const QString number = m.captured(k);
        if (number.isEmpty())
            continue;
        bool ok = false;
        if (QString::number(number.toInt(&ok)) != number || !ok)
            return false;
    }
    return true;
}

// A key or group name as the settings library reads it ("%XX", "%UXXXX"
// and "\" unescaped, other bytes as Latin-1).
QString unescapedName(const QByteArray &key)
{
    QString result;
    const int to = key.size();
    int i = 0;
    while (i < to) {
        int ch = uchar(key.at(i));
        if (ch == '\\') {
            result += QLatin1Char('/');
            ++i;
            continue;
        }
        if (ch != '%' || i == to - 1) {
            result += QLatin1Char(char(ch));
            ++i;
            continue;
        }
        int digits = 2;
        int first = i + 1;
        if (key.at(i + 1) == 'U') {
            ++first;
            digits = 4;
        }
        bool ok = false;
        if (first + digits <= to)
            ch = key.mid(first, digits).toInt(&ok, 16);
        if (!ok) {
            result += QLatin1Char('%');
            ++i;
            continue;
        }
        result += QChar(ch);
        i = first + digits;
    }
    return result;
}

// The prefix a group line's name gives its keys, as the settings library reads it.
QString sectionOf(const QByteArray &name)
{
    if (qstricmp(name.constData(), "general") == 0)
        return QString();
    if (qstricmp(name.constData(), "%general") == 0)
        return QString::fromLatin1(name.mid(1)) + QLatin1Char('/');
    return unescapedName(name) + QLatin1Char('/');
}

QString withoutEmptyParts(const QString &name)
{
    return name.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

// A group name written so that the settings library reads it alone as the
// same name: its quotes and ";" as the escapes it reads in names.
QByteArray groupLine(const QByteArray &name)
{
    QByteArray line;
    line.reserve(name.size() + 2);
    line += '[';
    for (const char c : name) {
        if (c == '"')
            line += "%22";
        else if (c == ';')
            line += "%3B";
        else
            line += c;
    }
    return line + ']';
}

// How the line [p, p + n) is read. `text` is left empty when the settings
// library is handed the line as it is; a group line's name is given by
// `nameAt` and `nameSize` within the line, and `group` is left empty.
struct Read
{
    IniLine line;
    int nameAt = 0;
    int nameSize = 0;
    int keyAt = 0; // a key line's key, without the blanks before its "="
    int keySize = 0;
};

Read readLine(const char *p, int n, bool topLevel)
{
    Read r;
    IniLine &read = r.line;
    int i = 0;
    while (i < n && isBlank(p[i]))
        ++i;
    if (i == n || p[i] == ';')
        return r;
    if (p[i] == '#') {
        read.kind = IniLine::Dropped;
        read.reading = IniLine::Comment;
        return r;
    }
    // As the settings library scans a line: a "\" takes the next character
    // with it, quotes hide "=" and ";", and a ";" outside quotes ends it.
    bool quoted = false;
    bool escapePending = false;
    int equals = -1;
    int end = n;
    int openQuote = -1;     // the quote left open, if one is
    bool opensItem = false; // it opens the value or a list item
    int itemStart = -1;     // the "=" or "," the current value or item follows
    for (int k = i; k < n; ++k) {
        const char c = p[k];
        if (c == '\\') {
            if (k + 1 == n)
                escapePending = true;
            ++k;
        } else if (c == '"') {
            quoted = !quoted;
            if (quoted) {
                openQuote = k;
                int before = k;
                while (before > itemStart + 1 && isBlank(p[before - 1]))
                    --before;
                opensItem = itemStart >= 0 && before == itemStart + 1;
            }
        } else if (quoted) {
            continue;
        } else if (c == '=' && equals < 0) {
            equals = k;
            itemStart = k;
        } else if (c == ',' && equals >= 0) {
            itemStart = k;
        } else if (c == ';') {
            end = k;
            break;
        }
    }

    if (p[i] == '[') {
        read.kind = IniLine::Group;
        // The library takes the name up to the first "]" it finds, or to where the line ends for it.
        int close = i + 1;
        while (close < n && p[close] != ']')
            ++close;
        const bool closed = close < end;
        int from = i + 1;
        int to = closed ? close : end;
        while (from < to && isSpace(p[from]))
            ++from;
        while (to > from && isSpace(p[to - 1]))
            --to;
        r.nameAt = from;
        r.nameSize = to - from;
        if (!closed)
            read.reading |= IniLine::GroupClosed;
        else if (quoted || escapePending)
            read.reading |= IniLine::GroupAlone;
        if (read.reading != IniLine::AsWritten)
            read.text = groupLine(QByteArray(p + from, to - from));
        // The name as handed on: the line's own, or the one written for it above.
        const QByteArray handed = read.reading != IniLine::AsWritten ? read.text.mid(1, read.text.size() - 2)
                                                                      : QByteArray(p + from, to - from);
        read.ownName = to > from && !beginsWithSlash(p + from, to - from) && groupAsItStands(handed);
        return r;
    }
    if (equals < 0) {
        read.kind = IniLine::Dropped;
        read.reading = IniLine::Rejected;
        return r;
    }
    read.kind = IniLine::Key;
    if (topLevel && beginsWithSlash(p + i, equals - i)) {
        read.kind = IniLine::Dropped;
        read.reading = IniLine::SlashKey;
        return r;
    }
    int keyEnd = equals;
    while (keyEnd > i && isBlank(p[keyEnd - 1]))
        --keyEnd;
    r.keyAt = i;
    r.keySize = keyEnd - i;
    // Outside any group, a "/" would move the key into a group of that name.
    if (!writtenAsItStands(p + i, keyEnd - i, !topLevel) || !valueAsItStands(p + equals + 1, n - equals - 1))
        read.reading |= IniLine::KeptLine;
    if (!quoted && !escapePending) {
        if (read.reading != IniLine::AsWritten)
            read.text = QByteArray(p, n);
        return r;
    }
    read.text = QByteArray(p, n);
    // The open quote is after the "=": the "=" counts only outside quotes.
    if (quoted && !opensItem) {
        read.text.insert(openQuote, '\\');
        read.reading |= IniLine::QuoteAsText;
    }
    if (escapePending) {
        read.text += '\\';
        read.reading |= IniLine::BackslashAsText;
    }
    if (quoted && opensItem) {
        read.text += '"';
        read.reading |= IniLine::QuoteClosed;
    }
    return r;
}

} // namespace

IniLine iniLineAsRead(const QByteArray &line, bool topLevel)
{
    Read r = readLine(line.constData(), line.size(), topLevel);
    if (r.line.kind == IniLine::Group)
        r.line.group = line.mid(r.nameAt, r.nameSize);
    if (r.line.reading == IniLine::AsWritten)
        r.line.text = line;
    return r.line;
}

namespace {

// `text` without its UTF-16 byte-order mark, as UTF-8; false when it is not
// the UTF-16 its mark announces (an odd byte, a lone surrogate).
bool fromUtf16(const QByteArray &text, QByteArray *utf8)
{
    QTextCodec *const codec = QTextCodec::codecForName(text.startsWith("\xFF\xFE") ? "UTF-16LE" : "UTF-16BE");
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QString decoded = codec->toUnicode(text.constData() + 2, text.size() - 2, &state);
    if (state.invalidChars != 0 || state.remainingChars != 0 || text.size() % 2 != 0)
        return false;
    // The decoder lets a lone surrogate through.
    for (int i = 0; i < decoded.size(); ++i) {
        if (decoded[i].isLowSurrogate())
            return false;
        if (decoded[i].isHighSurrogate() && (i + 1 == decoded.size() || !decoded[++i].isLowSurrogate()))
            return false;
    }
    *utf8 = decoded.toUtf8();
    return true;
}

} // namespace

IniText iniTextAsRead(const QByteArray &text)
{
    if (text.startsWith("\xFF\xFE") || text.startsWith("\xFE\xFF")) {
        QByteArray utf8;
        IniText out;
        if (!fromUtf16(text, &utf8)) {
            out.undecodable = true;
            return out;
        }
        out = iniTextAsRead(utf8.startsWith("\xEF\xBB\xBF") ? utf8.mid(3) : utf8);
        out.utf16 = true;
        return out;
    }
    IniText out;
    const int from = text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    out.readable.reserve(text.size());
    const char *const data = text.constData();
    bool topLevel = true;
    bool keeping = false;
    QString section;                              // the group's, as the library reads it
    QByteArray header = "[General]";              // the group line as handed on
    QByteArray keptHeader;                        // the group line the end of `kept` is under
    int number = 0;
    for (int start = from; start < text.size();) {
        int end = start;
        while (end < text.size() && data[end] != '\n' && data[end] != '\r')
            ++end;
        const Read r = readLine(data + start, end - start, topLevel);
        const IniLine &read = r.line;
        ++number;
        const char *const line = data + start;
        const int size = end - start;
        // The line end: LF, CRLF or a lone CR.
        start = end + (end + 1 < text.size() && data[end] == '\r' && data[end + 1] == '\n' ? 2 : 1);
        int reading = read.reading;
        if (read.kind == IniLine::Group) {
            topLevel = r.nameSize == 7 && qstrnicmp(line + r.nameAt, "general", 7) == 0;
            keeping = !read.ownName;
            if (keeping)
                reading |= IniLine::KeptAsItIs;
            header = read.reading == IniLine::AsWritten ? QByteArray(line, size) : read.text;
            section = sectionOf(read.reading == IniLine::AsWritten ? QByteArray(line + r.nameAt, r.nameSize)
                                                                   : read.text.mid(1, read.text.size() - 2));
            if (keeping)
                keptHeader = header;
        }
        // In a kept group, its lines are kept with it and named with it.
        if (keeping && read.kind == IniLine::Key)
            reading &= ~IniLine::KeptLine;
        if (reading != IniLine::AsWritten) {
            if (out.notes.size() < IniText::kNamed)
                out.notes.append({number, reading, QByteArray(line + r.nameAt, r.nameSize)});
            ++out.otherwise;
        }
        if (read.kind == IniLine::Dropped)
            continue;
        const bool keptLine = (reading & IniLine::KeptLine) != 0;
        if (keptLine && keptHeader != header) {
            out.kept += header + '\n';
            keptHeader = header;
        }
        QByteArray &to = keeping || keptLine ? out.kept : out.readable;
        if (read.kind == IniLine::Key && &to == &out.kept)
            out.keptKeys.append({to.size(), read.reading == IniLine::AsWritten ? size : int(read.text.size()),
                                 withoutEmptyParts(section + unescapedName(QByteArray(line + r.keyAt, r.keySize)))});
        if (read.reading == IniLine::AsWritten)
            to.append(line, size);
        else
            to += read.text;
        to += '\n';
    }
    return out;
}
