/*
 * Reads up to three numbers after a leading V and writes them back padded to two digits.
 * readSoftwareVersion moves one position through the text, and readNumber advances it only on
 * success. Reading stops at the first part that does not fit and keeps the earlier ones: V1.6x
 * gives 1, 6, 0.
 */
#include "software_version.h"

#include <limits.h>

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// One "%d" conversion: blanks, an optional sign, at least one digit.
bool readNumber(const QByteArray &t, int &pos, int &value)
{
    int p = pos;
    while (p < t.size() && isSpace(t[p]))
        ++p;
    bool negative = false;
    if (p < t.size() && (t[p] == '+' || t[p] == '-'))
        negative = t[p++] == '-';
    if (p >= t.size() || !isDigit(t[p]))
        return false;
    long long v = 0;
    while (p < t.size() && isDigit(t[p])) {
        // Once past INT_MAX, further digits are consumed but not added, so v stays far inside long
        // long however long the number is.
        if (v <= INT_MAX)
            v = v * 10 + (t[p] - '0');
        ++p;
    }
    // The negative limit is one larger in magnitude, so -99999999999 becomes INT_MIN and
    // 99999999999 becomes INT_MAX.
    if (v > INT_MAX)
        v = negative ? static_cast<long long>(INT_MAX) + 1 : INT_MAX;
    value = static_cast<int>(negative ? -v : v);
    pos = p;
    return true;
}

QString twoDigits(int n) { return QString::asprintf("%02d", n); }

QString joinParts(const SoftwareVersionNumbers &v)
{
    return twoDigits(v.part[0]) + '.' + twoDigits(v.part[1]) + '.' + twoDigits(v.part[2]);
}

} // namespace

SoftwareVersionNumbers readSoftwareVersion(const QByteArray &text)
{
    SoftwareVersionNumbers v;
    int pos = 0;
    if (text.isEmpty() || text[0] != 'V')
        return v;
    pos = 1;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != '.')
                break;
            ++pos;
        }
        if (!readNumber(text, pos, v.part[i]))
            break;
    }
    return v;
}

QString formatSoftwareVersion(const QByteArray &text) { return joinParts(readSoftwareVersion(text)); }

QString gateVersionText(const QByteArray &text) { return 'V' + joinParts(readSoftwareVersion(text)); }
