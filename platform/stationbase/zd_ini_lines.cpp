#include "zd_ini_lines.h"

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
    int valueAt = 0; // past the "="
};

Read readLine(const char *p, int n)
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
        return r;
    }
    if (equals < 0) {
        read.kind = IniLine::Dropped;
        read.reading = IniLine::Rejected;
        return r;
    }
    read.kind = IniLine::Key;
    int keyEnd = equals;
    while (keyEnd > i && isBlank(p[keyEnd - 1]))
        --keyEnd;
    r.keyAt = i;
    r.keySize = keyEnd - i;
    r.valueAt = equals + 1;
    if (!quoted && !escapePending)
        return r;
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

// Whether `decoded`, a text read as UTF-16, is text of settings: empty, or
// holding a line end, a "=" or a "[". ASCII or UTF-8 read in pairs never
// does (each such character needs a NUL byte beside it).
bool settingsText(const QString &decoded)
{
    if (decoded.isEmpty())
        return true;
    for (const QChar c : decoded)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('=') || c == QLatin1Char('['))
            return true;
    return false;
}

// `text` without its UTF-16 byte-order mark, as UTF-8; false when it is not
// the UTF-16 its mark announces (an odd byte, a lone surrogate, or no text of
// settings).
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
    // The mark's bytes before an ASCII or UTF-8 file: read as UTF-16 its settings would be lost at the first save.
    if (!settingsText(decoded))
        return false;
    *utf8 = decoded.toUtf8();
    return true;
}

} // namespace

IniLine iniLineAsRead(const QByteArray &line)
{
    Read r = readLine(line.constData(), line.size());
    if (r.line.kind == IniLine::Group)
        r.line.group = line.mid(r.nameAt, r.nameSize);
    if (r.line.reading == IniLine::AsWritten)
        r.line.text = line;
    return r.line;
}

IniLines::IniLines(const QByteArray &file) : m_text(file)
{
    if (file.startsWith("\xFF\xFE") || file.startsWith("\xFE\xFF")) {
        m_utf16 = true;
        m_undecodable = !fromUtf16(file, &m_text);
        // A byte-order mark after UTF-16's own is not part of the text.
        if (m_undecodable || m_text.startsWith("\xEF\xBB\xBF"))
            m_text.remove(0, m_undecodable ? m_text.size() : 3);
    }
    m_from = m_pos = m_text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
}

bool IniLines::next(IniLineAt *line)
{
    const int size = m_text.size();
    if (m_pos >= size)
        return false;
    const char *const data = m_text.constData();
    int end = m_pos;
    while (end < size && data[end] != '\n' && data[end] != '\r')
        ++end;
    const Read r = readLine(data + m_pos, end - m_pos);
    line->number = ++m_number;
    line->at = m_pos;
    line->size = end - m_pos;
    // The line end: LF, CRLF or a lone CR; none after the last line.
    line->next = end == size ? end : end + (end + 1 < size && data[end] == '\r' && data[end + 1] == '\n' ? 2 : 1);
    line->kind = r.line.kind;
    line->reading = r.line.reading;
    line->handed = r.line.text;
    line->nameAt = m_pos + r.nameAt;
    line->nameSize = r.nameSize;
    line->keyAt = m_pos + r.keyAt;
    line->keySize = r.keySize;
    line->valueAt = m_pos + r.valueAt;
    m_pos = line->next;
    return true;
}

IniText iniTextAsRead(const QByteArray &text)
{
    IniLines lines(text);
    IniText out;
    out.utf16 = lines.utf16();
    out.undecodable = lines.undecodable();
    out.readable.reserve(lines.text().size());
    const char *const data = lines.text().constData();
    IniLineAt line;
    while (lines.next(&line)) {
        if (line.reading != IniLine::AsWritten) {
            if (out.notes.size() < IniText::kNamed)
                out.notes.append({line.number, line.reading, QByteArray(data + line.nameAt, line.nameSize)});
            ++out.otherwise;
        }
        if (line.kind == IniLine::Dropped)
            continue;
        if (line.handed.isEmpty())
            out.readable.append(data + line.at, line.size);
        else
            out.readable += line.handed;
        out.readable += '\n';
    }
    return out;
}
