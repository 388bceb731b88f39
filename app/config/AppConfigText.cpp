#include "AppConfigText.h"

#include <QList>
#include <QString>

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isHexDigit(uint unit)
{
    return unit < 0x80 && hexValue(char(unit)) >= 0;
}

// The "\x" escape at `at` of `value`: its UTF-16 unit and the index after it;
// false when it is not one of at most four digits (as QSettings writes them).
bool escapeAt(const QByteArray &value, int at, uint *unit, int *end)
{
    if (at + 2 >= value.size() || value[at] != '\\' || value[at + 1] != 'x')
        return false;
    int i = at + 2;
    *unit = 0;
    while (i < value.size() && i < at + 6 && hexValue(value[i]) >= 0)
        *unit = *unit * 16 + uint(hexValue(value[i++]));
    *end = i;
    return i > at + 2 && (i == value.size() || hexValue(value[i]) < 0);
}

QByteArray utf8Value(const QByteArray &value)
{
    QByteArray out;
    out.reserve(value.size());
    // The last thing written is an escape that stays: a hex digit after it
    // must stay escaped too, or the reader would take it into that escape.
    bool escapeBefore = false;
    int i = 0;
    while (i < value.size()) {
        uint unit = 0;
        int end = 0;
        if (value[i] == '\\' && !escapeAt(value, i, &unit, &end)) {
            // Another escape ("\\", "\"", "\n", ... or "\0", which digits continue).
            const int len = qMin(2, value.size() - i);
            out += value.mid(i, len);
            escapeBefore = len == 2 && value[i + 1] == '0';
            i += len;
            continue;
        }
        if (value[i] != '\\') {
            out += value[i++];
            escapeBefore = false;
            continue;
        }
        uint low = 0;
        int lowEnd = 0;
        if (QChar::isHighSurrogate(unit) && escapeAt(value, end, &low, &lowEnd) && QChar::isLowSurrogate(low)) {
            const QChar pair[2] = {QChar(ushort(unit)), QChar(ushort(low))};
            out += QString(pair, 2).toUtf8();
            end = lowEnd;
            escapeBefore = false;
        } else if (unit >= 0x80 && !QChar::isSurrogate(unit) && unit != 0xFEFF) {
            // U+FEFF is left escaped: the reader drops it as a byte-order mark wherever it begins a run of text.
            out += QString(QChar(ushort(unit))).toUtf8();
            escapeBefore = false;
        } else if (isHexDigit(unit) && !escapeBefore) {
            out += char(unit);
        } else {
            out += value.mid(i, end - i);
            escapeBefore = true;
        }
        i = end;
    }
    return out;
}

} // namespace

QByteArray utf8Values(const QByteArray &escaped)
{
    QByteArray out;
    out.reserve(escaped.size());
    const QList<QByteArray> lines = escaped.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        // Keys and group names carry "%" escapes and "\" as their separator.
        const int eq = line.startsWith('[') ? -1 : line.indexOf('=');
        if (eq < 0)
            out += line;
        else
            out += line.left(eq + 1) + utf8Value(line.mid(eq + 1));
        if (i + 1 < lines.size())
            out += '\n';
    }
    return out;
}
