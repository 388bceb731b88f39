#include "AppConfigEdit.h"

#include "zd_ini_names.h"

#include <QHash>
#include <QVector>

namespace {

// A key line as the settings library writes it for a key the file does not hold.
struct NewKey
{
    QString name;
    QByteArray header; // its group line
    QString section;
    QByteArray line;
};

// One line of the file and what the save does with it.
struct Line
{
    int at;
    int size;
    int next;
    int block;
    bool key;
    bool blank; // nothing but blanks
    bool deleted = false;
    bool replaced = false;
    QByteArray replacement; // the line's new text
    QVector<int> inserted;  // new keys (indexes of NewKey) placed after it
};

// The lines from one group line to the next (the first block: those before
// any group line).
struct Block
{
    QString section;
    int groupLine = -1;
    int lastKey = -1;
    int removed = 0; // key lines whose keys were removed
    bool receives = false;
};

QVector<NewKey> newKeysOf(const IniNamedLines &spelled)
{
    QVector<NewKey> keys;
    const QByteArray &text = spelled.file().text();
    QByteArray header;
    for (const IniNamedLine &line : spelled.lines()) {
        const QByteArray bytes = text.mid(line.at.at, line.at.size);
        if (line.at.kind == IniLine::Group)
            header = bytes;
        else if (line.at.kind == IniLine::Key)
            keys.append({line.key, header, line.section, bytes});
    }
    return keys;
}

bool isBlankLine(const char *p, int n)
{
    for (int i = 0; i < n; ++i)
        if (p[i] != ' ' && p[i] != '\t')
            return false;
    return true;
}

// The line end the file uses first, for the lines a save adds.
QByteArray lineEndOf(const QByteArray &text)
{
    const int at = text.indexOf('\n');
    const int cr = text.indexOf('\r');
    if (cr >= 0 && (at < 0 || cr < at))
        return cr + 1 < text.size() && text[cr + 1] == '\n' ? "\r\n" : "\r";
    return "\n";
}

} // namespace

QByteArray iniEdited(const IniNamedLines &file, const QHash<QString, QByteArray> &values, const IniNamedLines &spelled,
                     const QSet<QString> &removed)
{
    const QByteArray &text = file.file().text();
    QVector<Line> out;
    QVector<Block> blocks(1);
    QHash<QString, int> lastLineOf;  // of each key set anew that the file holds
    QHash<QString, int> lastBlockOf; // of each section: the last block keys can go in
    for (const IniNamedLine &named : file.lines()) {
        const IniLineAt &at = named.at;
        if (at.kind == IniLine::Group) {
            blocks.append(Block());
            blocks.last().section = named.section;
            blocks.last().groupLine = out.size();
            lastBlockOf.insert(named.section, blocks.size() - 1);
        }
        Block &block = blocks.last();
        Line line{at.at, at.size, at.next, blocks.size() - 1, at.kind == IniLine::Key,
                  isBlankLine(text.constData() + at.at, at.size)};
        if (line.key) {
            block.lastKey = out.size();
            if (blocks.size() == 1)
                lastBlockOf.insert(QString(), 0);
            const QString &name = named.key;
            if (removed.contains(name)) {
                line.deleted = true;
                ++block.removed;
            } else if (values.contains(name)) {
                // Only its last line stays, given the new value.
                const auto last = lastLineOf.constFind(name);
                if (last != lastLineOf.constEnd())
                    out[*last].deleted = true;
                lastLineOf.insert(name, out.size());
                line.replaced = true;
                line.replacement = text.mid(at.at, at.valueAt - at.at) + values.value(name);
            }
        }
        out.append(line);
    }

    // Keys the file does not hold: after the last key of their group, or in new groups at the end.
    const QVector<NewKey> set = newKeysOf(spelled);
    QVector<int> atEnd;
    for (int k = 0; k < set.size(); ++k) {
        if (lastLineOf.contains(set[k].name) || !values.contains(set[k].name))
            continue;
        const auto block = lastBlockOf.constFind(set[k].section);
        if (block == lastBlockOf.constEnd()) {
            atEnd.append(k);
            continue;
        }
        Block &b = blocks[*block];
        b.receives = true;
        out[b.lastKey >= 0 ? b.lastKey : b.groupLine].inserted.append(k);
    }
    // A group whose keys were all removed goes with its blank lines.
    QVector<int> keysLeft(blocks.size());
    for (const Line &line : qAsConst(out))
        keysLeft[line.block] += line.key && !line.deleted;
    for (Line &line : out) {
        const Block &b = blocks[line.block];
        if (b.groupLine >= 0 && b.removed > 0 && keysLeft[line.block] == 0 && !b.receives &&
            (line.blank || &line == &out[b.groupLine]))
            line.deleted = true;
    }

    QByteArray result = text.left(file.file().firstLineAt());
    result.reserve(text.size() + spelled.file().text().size() + 64);
    QByteArray eol = lineEndOf(text); // the line end of the last line written, for the lines added after it
    bool open = false;                // the last line written has no line end yet
    bool afterBlank = true;           // the last line written is blank, or none was
    const auto add = [&](const char *content, int size, QByteArray end) {
        if (open)
            result += eol;
        // An empty line ended by LF after a lone CR would join it as one CRLF.
        if (size == 0 && end == "\n" && result.endsWith('\r'))
            end = "\r";
        result.append(content, size);
        result += end;
        open = end.isEmpty();
        if (!open)
            eol = end;
        afterBlank = isBlankLine(content, size);
    };
    const auto addLine = [&](const QByteArray &line) { add(line.constData(), line.size(), eol); };
    for (const Line &line : qAsConst(out)) {
        if (!line.deleted) {
            const QByteArray end = QByteArray::fromRawData(text.constData() + line.at + line.size,
                                                           line.next - line.at - line.size);
            if (line.replaced)
                add(line.replacement.constData(), line.replacement.size(), end);
            else
                add(text.constData() + line.at, line.size, end);
        }
        for (const int k : line.inserted)
            addLine(set[k].line);
    }
    QByteArray header;
    for (const int k : qAsConst(atEnd)) {
        if (k == atEnd.first() || set[k].header != header) {
            if (!afterBlank)
                addLine(QByteArray());
            header = set[k].header;
            addLine(header);
        }
        addLine(set[k].line);
    }
    // A line that begins with the bytes of a byte-order mark, its lines
    // before it gone, would make the file read in another encoding: a blank
    // line keeps it off the file's start.
    if (file.file().firstLineAt() == 0 &&
        (result.startsWith("\xFF\xFE") || result.startsWith("\xFE\xFF") || result.startsWith("\xEF\xBB\xBF")))
        result.prepend(lineEndOf(text));
    return result;
}
