#pragma once
// The lines of a settings file before and after a save, for the tests of
// what a save leaves standing.
#include <QByteArray>
#include <QList>
#include <QSet>

// The lines of `text`, each with its line end (LF, CRLF or a lone CR).
inline QList<QByteArray> linesOf(const QByteArray &text)
{
    QList<QByteArray> lines;
    int start = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r')
            continue;
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        lines << text.mid(start, i + 1 - start);
        start = i + 1;
    }
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}

// The lines of `before` but those numbered in `except` (from 1) stand in
// `after` in their order, byte for byte, each with its line end (the last,
// when it had none, may have gained one). Empty when they do; otherwise the
// first line that does not.
inline QByteArray lineNotKept(const QByteArray &before, const QByteArray &after, const QSet<int> &except = {})
{
    const QList<QByteArray> was = linesOf(before);
    const QList<QByteArray> is = linesOf(after);
    int j = 0;
    for (int i = 0; i < was.size(); ++i) {
        if (except.contains(i + 1))
            continue;
        const QByteArray &line = was[i];
        const bool last = i + 1 == was.size() && !line.endsWith('\n') && !line.endsWith('\r');
        const auto same = [&](const QByteArray &other) {
            return other == line || (last && other.startsWith(line) &&
                                     QList<QByteArray>{"\n", "\r\n", "\r"}.contains(other.mid(line.size())));
        };
        while (j < is.size() && !same(is[j]))
            ++j;
        if (j == is.size())
            return line.isEmpty() ? QByteArray("<empty line>") : line;
        ++j;
    }
    return QByteArray();
}
