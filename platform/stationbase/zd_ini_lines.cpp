#include "zd_ini_lines.h"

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
        read.ownName = to > from && !beginsWithSlash(p + from, to - from);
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
    if (topLevel && beginsWithSlash(p + i, equals - i)) {
        read.kind = IniLine::Dropped;
        read.reading = IniLine::SlashKey;
        return r;
    }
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

IniText iniTextAsRead(const QByteArray &text)
{
    IniText out;
    const int from = text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    out.readable.reserve(text.size());
    const char *const data = text.constData();
    bool topLevel = true;
    bool keeping = false;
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
        }
        if (reading != IniLine::AsWritten) {
            if (out.notes.size() < IniText::kNamed)
                out.notes.append({number, reading, QByteArray(line + r.nameAt, r.nameSize)});
            ++out.otherwise;
        }
        if (read.kind == IniLine::Dropped)
            continue;
        QByteArray &to = keeping ? out.kept : out.readable;
        if (read.reading == IniLine::AsWritten)
            to.append(line, size);
        else
            to += read.text;
        to += '\n';
    }
    return out;
}
