// Settings files of lines the settings library reads as they stand, against
// plain QSettings reading the whole file (its key list first) as the oracle:
// the station reads every key as the library does, whatever the order of a
// key's lines, its twins and the groups that alias others; every file saves,
// a save that changes nothing leaves it byte for byte, and a save changes
// only the lines of the key it sets or the group it removes.
#include "AppConfigFile.h"
#include "config_fixture.h"

#include <QTemporaryFile>
#include <random>

namespace {

// Group lines, among them names the library folds together or reads as
// another group's prefix, and names with escapes of signed digits and NUL.
const QByteArray kGroups[] = {"[G]",         "[G/]",      "[G/A]", "[G\\]",   "[ G ]",   "[%47]",
                              "[H]",         "[%general]", "[General]", "[]", "[/]",     "[G//A]",
                              "[G%-1]",      "[%U-047]",  QByteArray("[General\0]", 10), QByteArray("[G%4\0]", 6)};

// Spellings of one key and of its twins: "%4B" is "K" itself; the others
// are names of their own that the library lists but never answers for.
const QByteArray kNames[] = {"K",    "K",        "K",   "%4B",    "K/",     "/K",          "K\\\\",
                             "\\K",  "K%2F",     "L",   "A\\L",   "Zoom%-10", "X%U-001",     "X%-F",
                             "% 4B", QByteArray("K%4\0", 4), "\xFE\xFFK", "\xEF\xBB\xBFK"};

// Values in every form a line can hold.
const char *const kValues[] = {
    "v",
    " spaced ",
    "\"quoted, text\"",
    "caf\xE9",
    "a\xEF\xBB\xBF" "b",
    "@Variant(\\0\\0\\0\\x87\\x7f\\xc0\\0\\0)",
    "@Variant(garbage)",
    "\\0",
    "a\\0b",
    "@String(\\0)",
    "@Invalid()",
    "1, 2",
    "@Point(1 2)",
    "@@at",
    "",
    "42",
    "\\x4e2d",
};

// Lines that the library and the station both leave unread, among them
// lines that begin with the bytes of a byte-order mark.
const char *const kOthers[] = {"", "; note", "  ; \"quoted note", "# note", "stray words", "\t", "\xFF\xFE note",
                               "\xFE\xFF", "\xEF\xBB\xBF; note"};

// A line a file cannot begin with as it stands: it would be read as a byte-order mark.
bool beginsWithAMark(const QByteArray &line)
{
    return line.startsWith("\xFF\xFE") || line.startsWith("\xFE\xFF") || line.startsWith("\xEF\xBB\xBF");
}

QByteArray keyLine(std::mt19937 &random)
{
    const QByteArray &name = kNames[random() % (sizeof kNames / sizeof kNames[0])];
    const QByteArray value = kValues[random() % (sizeof kValues / sizeof kValues[0])];
    return name + (random() % 4 ? "=" : " = ") + value;
}

QByteArray generated(std::mt19937 &random)
{
    // Half the files begin with the group a save removes, so that the lines after it come first.
    QList<QByteArray> lines;
    if (random() % 2)
        lines << "[G]";
    for (int n = 8 + int(random() % 30); n > 0; --n) {
        const unsigned pick = random() % 10;
        if (pick < 2)
            lines << kGroups[random() % (sizeof kGroups / sizeof kGroups[0])];
        else if (pick < 8)
            lines << keyLine(random);
        else
            lines << kOthers[random() % (sizeof kOthers / sizeof kOthers[0])];
    }
    static const char *const ends[] = {"\n", "\n", "\r\n", "\r"};
    const bool mixed = random() % 4 == 0;
    const QByteArray end = ends[random() % 4];
    QByteArray text = random() % 6 == 0 ? "\xEF\xBB\xBF" : "";
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray e = mixed ? QByteArray(ends[random() % 4]) : end;
        // A CR before an empty line ended by LF would make one CRLF.
        const bool crThenLf = text.endsWith('\r') && lines[i].isEmpty() && e.startsWith('\n');
        text += lines[i] + (crThenLf ? QByteArray("\r") : e);
    }
    if (beginsWithAMark(text) && !text.startsWith("\xEF\xBB\xBF"))
        text.prepend("\n");
    if (random() % 3 == 0)
        text.chop(text.endsWith("\r\n") ? 2 : 1);
    return text;
}

using Values = QMap<QString, QVariant>;

// What plain QSettings reads of `text`: every key it lists, with the value it
// answers. A UTF-8 byte-order mark is the editor's, not part of a first line's
// key name, where the library would read it.
Values oracle(QByteArray text)
{
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.mid(3);
    QTemporaryFile file;
    if (!file.open() || file.write(text) != text.size() || !file.flush())
        return {{QStringLiteral("<no file>"), QVariant()}};
    QSettings ini(file.fileName(), QSettings::IniFormat);
    ini.setIniCodec("utf-8");
    Values values;
    for (const QString &key : ini.allKeys())
        values.insert(key, ini.value(key));
    return values;
}

// The name plain QSettings keeps the key of one line under, in its group.
QString keyOfLine(const QByteArray &group, const QByteArray &line)
{
    IniRead alone(group + '\n' + line + '\n');
    const QStringList keys = alone.ini().allKeys();
    return keys.size() == 1 ? keys.first() : QString();
}

QString plain(const QString &key)
{
    return key.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

// Each line of `text` (without its end), with the raw key it holds, when it holds one.
struct Line
{
    QByteArray text;
    QString key;
};
QVector<Line> keyedLines(const QByteArray &text)
{
    QVector<Line> lines;
    QByteArray group = "[General]";
    for (QByteArray line : linesOf(text)) {
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (lines.isEmpty() && line.startsWith("\xEF\xBB\xBF"))
            line = line.mid(3);
        if (line.trimmed().startsWith('['))
            group = line;
        const bool keyed = line.contains('=') && !line.trimmed().startsWith('[') && !line.trimmed().startsWith(';') &&
                           !line.trimmed().startsWith('#');
        lines.append({line, keyed ? keyOfLine(group, line) : QString()});
    }
    return lines;
}

class WholeFileTest : public ConfigTest
{
protected:
    QByteArray saved() const
    {
        QFile f(path("whole.ini"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // The file saved with `change` made by its writer; false when it was not.
    bool save(const std::function<void(QSettings &)> &change)
    {
        IniWrite w(path("whole.ini"));
        change(w.ini());
        return w.commit();
    }
};

TEST_F(WholeFileTest, EveryKeyIsReadAsTheLibraryReadsTheWholeFileAndASaveChangesOnlyWhatItSets)
{
    std::mt19937 random(87);
    for (int round = 0; round < 400; ++round) {
        const QByteArray text = generated(random);
        SCOPED_TRACE(QString("round %1: %2").arg(round).arg(QString::fromLatin1(text.toPercentEncoding(" =[]\"\\;#/,@"))).toStdString());
        log.clear();
        writeText("whole.ini", text);
        const Values read = oracle(text);

        // Read as the station reads, each value asked for first.
        {
            IniRead station(path("whole.ini"), IniRead::kMaxBytes, true);
            for (auto it = read.constBegin(); it != read.constEnd(); ++it)
                EXPECT_TRUE(readAlike(station.ini().value(it.key()), it.value())) << it.key().toStdString();
            const QStringList keys = station.ini().allKeys();
            EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()), QSet<QString>(read.keyBegin(), read.keyEnd()));
        }

        // The writer sets every key to the value it read: the file stays as it was.
        ASSERT_TRUE(save([](QSettings &ini) {
            for (const QString &key : ini.allKeys())
                if (plain(key) == key)
                    ini.setValue(key, ini.value(key));
        })) << warnings().join('\n').toStdString();
        ASSERT_TRUE(saved() == text) << saved().toPercentEncoding(" =[]\"\\;#/,@").constData();

        // One key set anew: its last line takes the value, its other lines go.
        QStringList answered;
        for (auto it = read.constBegin(); it != read.constEnd(); ++it)
            if (plain(it.key()) == it.key())
                answered << it.key();
        const QString changed = answered.isEmpty() ? QStringLiteral("New/K") : answered[int(random() % answered.size())];
        const QString value = QStringLiteral("changed %1, \u00e9").arg(round);
        ASSERT_TRUE(save([&](QSettings &ini) { ini.setValue(changed, value); })) << warnings().join('\n').toStdString();
        const QByteArray once = saved();
        const Values after = oracle(once);
        EXPECT_EQ(after.value(changed).toString(), value);
        for (auto it = read.constBegin(); it != read.constEnd(); ++it)
            if (plain(it.key()) != changed)
                EXPECT_TRUE(after.contains(it.key()) && readAlike(after.value(it.key()), it.value())) << it.key().toStdString();
        const QVector<Line> before = keyedLines(text);
        QVector<Line> now = keyedLines(once);
        int last = -1;
        for (int i = 0; i < before.size(); ++i)
            if (before[i].key == changed)
                last = i;
        if (last >= 0) {
            QVector<QByteArray> expected;
            int replaced = -1;
            for (int i = 0; i < before.size(); ++i) {
                if (i == last)
                    replaced = expected.size();
                if (before[i].key != changed || i == last)
                    expected << before[i].text;
            }
            // A line that would begin the file with the bytes of a byte-order mark has a blank line before it.
            if (!expected.isEmpty() && beginsWithAMark(expected[0]) && !text.startsWith("\xEF\xBB\xBF") &&
                !now.isEmpty() && now[0].text.isEmpty())
                now.removeFirst();
            ASSERT_EQ(now.size(), expected.size()) << once.toPercentEncoding(" =[]\"\\;#/,@").constData();
            for (int i = 0; i < now.size(); ++i) {
                if (i == replaced)
                    EXPECT_EQ(now[i].key, changed) << "line " << i + 1 << ": " << now[i].text.constData();
                else
                    EXPECT_TRUE(now[i].text == expected[i]) << "line " << i + 1 << ": " << now[i].text.constData();
            }
        } else {
            EXPECT_EQ(lineNotKept(text, once), QByteArray()) << once.toPercentEncoding(" =[]\"\\;#/,@").constData();
        }

        // A second save with no change leaves the file as the first left it.
        ASSERT_TRUE(save([](QSettings &) {})) << warnings().join('\n').toStdString();
        EXPECT_TRUE(saved() == once);

        // A group removed, as a deleted plan is: the lines of its keys go, the others stand.
        ASSERT_TRUE(save([](QSettings &ini) { ini.remove(QStringLiteral("G")); })) << warnings().join('\n').toStdString();
        const Values left = oracle(saved());
        for (auto it = after.constBegin(); it != after.constEnd(); ++it) {
            const bool inG = it.key().startsWith(QLatin1String("G/"));
            EXPECT_EQ(left.contains(it.key()), !inG) << it.key().toStdString();
        }
        for (const Line &line : keyedLines(saved()))
            EXPECT_FALSE(line.key.startsWith(QLatin1String("G/"))) << line.text.constData();
        QByteArray kept;
        for (const Line &line : now)
            if (!line.key.startsWith(QLatin1String("G/")) && !line.text.trimmed().isEmpty() &&
                !line.text.trimmed().startsWith('['))
                kept += line.text + '\n';
        QByteArray savedNoEnds;
        for (const Line &line : keyedLines(saved()))
            savedNoEnds += line.text + '\n';
        EXPECT_EQ(lineNotKept(kept, savedNoEnds), QByteArray());
        if (HasFailure())
            return;
    }
}

} // namespace
