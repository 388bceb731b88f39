/*
 * Reads a version text in one pass, as scanf would, with a single index that only moves forward.
 * Each early return hands back the components read up to there.
 */
#include "IPCVersionText.h"

#include <climits>

namespace {

bool isSpace(QChar c)
{
    return c == QLatin1Char(' ') || (c.unicode() >= '\t' && c.unicode() <= '\r');
}

bool isDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

} // namespace

IPCVersion ipcReadVersion(const QString &text)
{
    IPCVersion v;
    int at = 0;
    const int end = text.size();
    if (at == end) {
        v.read = -1;
        return v;
    }
    if (text[at] != QLatin1Char('V'))
        return v;
    ++at;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (at == end || text[at] != QLatin1Char('.'))
                return v;
            ++at;
        }
        while (at < end && isSpace(text[at]))
            ++at;
        // A text that ends before the first number gives -1, but one that ends later keeps its
        // count: "V1." gives 1.
        if (at == end) {
            if (i == 0)
                v.read = -1;
            return v;
        }
        bool negative = false;
        if (text[at] == QLatin1Char('-') || text[at] == QLatin1Char('+')) {
            negative = text[at] == QLatin1Char('-');
            ++at;
        }
        if (at == end || !isDigit(text[at]))
            return v;
        long long value = 0;
        bool tooLarge = false;
        for (; at < end && isDigit(text[at]); ++at) {
            if (!tooLarge) {
                value = value * 10 + (text[at].unicode() - '0');
                // Tested after each digit, so value never passes ten times INT_MAX plus 9 and fits
                // a long long; further digits are consumed but not added.
                tooLarge = value > INT_MAX;
            }
        }
        v.part[i] = tooLarge ? 0 : int(negative ? -value : value);
        v.read = i + 1;
    }
    return v;
}
