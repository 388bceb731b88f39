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

// The keys the station writes to a file, by group, as it writes them from
// its start values.
QMap<QString, QStringList> keysWritten(bool (*write)(const QString &), const QString &file)
{
    AppConfig::resetToStartValues();
    QFile::remove(file);
    QMap<QString, QStringList> keys;
    if (!write(file))
        return keys;
    QSettings ini(file, QSettings::IniFormat);
    for (const QString &group : ini.childGroups()) {
        ini.beginGroup(group);
        keys.insert(group, ini.childKeys());
        ini.endGroup();
    }
    QFile::remove(file);
    return keys;
}

// A station file: the station's groups with some of its keys, and lines that
// spell them with a "/" more, twins the library reads as names of their own:
// "[G/]", "[/G]", "[G//]" groups, "K/=" and "/K=" lines in G and "G\\K" in
// [General]; beside "G\K" in [General], which is the key itself. `twins` gets
// the twins' lines (from 1).
QByteArray stationFile(std::mt19937 &random, const QMap<QString, QStringList> &groups, QSet<int> *twins)
{
    static const char *const values[] = {"0", "1", "2", "7", "-3", "x", "A", "B", "C"};
    const auto value = [&] { return QByteArray(values[random() % (sizeof values / sizeof values[0])]); };
    QList<QPair<QByteArray, bool>> general;
    QList<QList<QPair<QByteArray, bool>>> blocks; // lines, each with whether it is a twin's
    for (auto g = groups.constBegin(); g != groups.constEnd(); ++g) {
        const QByteArray group = g.key().toUtf8();
        QList<QPair<QByteArray, bool>> block{{"[" + group + "]", false}}, twinGroup;
        for (const QString &k : g.value()) {
            const QByteArray key = k.toUtf8();
            if (random() % 4)
                block.append({key + '=' + value(), false});
            if (random() % 6 == 0)
                block.insert(1 + int(random() % block.size()), {(random() % 2 ? key + "/=" : "/" + key + '=') + value(), true});
            if (random() % 8 == 0)
                twinGroup.append({key + '=' + value(), true});
            if (random() % 12 == 0)
                general.append({group + '\\' + key + '=' + value(), false});
            if (random() % 12 == 0)
                general.append({group + "\\\\" + key + '=' + value(), true});
        }
        blocks << block;
        if (!twinGroup.isEmpty()) {
            static const char *const spelled[] = {"[%1/]", "[/%1]", "[%1//]"};
            twinGroup.prepend({QByteArray(spelled[random() % 3]).replace("%1", group), true});
            blocks.insert(int(random() % (blocks.size() + 1)), twinGroup);
        }
    }
    QList<QPair<QByteArray, bool>> lines;
    if (!general.isEmpty() && random() % 2)
        lines.append({"[General]", false});
    lines += general;
    for (const auto &block : blocks)
        lines += block;
    QByteArray text;
    for (int i = 0; i < lines.size(); ++i) {
        text += lines[i].first + '\n';
        if (lines[i].second)
            twins->insert(i + 1);
    }
    return text;
}

// Plan groups as a person or an older station leaves them: counts above and
// below the steps stored, names used twice, the stored count off by one.
QMap<QString, QStringList> planGroups(std::mt19937 &random, QByteArray *count)
{
    QMap<QString, QStringList> groups;
    const int plans = int(random() % 5);
    for (int n = 0; n < plans; ++n) {
        QStringList keys{QStringLiteral("PlanName"), QStringLiteral("Count")};
        for (int k = 0; k < 4; ++k)
            keys << QStringLiteral("Item_%1").arg(k) << QStringLiteral("ItemDelay_%1").arg(k);
        groups.insert(QStringLiteral("Plan_%1").arg(n), keys);
    }
    *count = QByteArray::number(qMax(0, plans - 1 + int(random() % 3)));
    return groups;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The three station files with twins of every key the station sets or
// removes, plans deleted, added and shortened: every save is written, the
// twins' lines stand, the next start reads what was saved, and a save after
// it leaves the files as they were.
TEST_F(WholeFileTest, StationFilesWithTwinsOfTheirKeysAreSavedAndTheTwinsStand)
{
    struct File
    {
        const char *name;
        void (*read)(const QString &);
        bool (*write)(const QString &);
        QMap<QString, QStringList> keys;
    } files[] = {{"setup.ini", &AppConfig::readConfig, &AppConfig::writeConfig, {}},
                 {"testSetup.ini", &AppConfig::readTestConfig, &AppConfig::writeTestConfig, {}},
                 {"printer.ini", &AppConfig::readPrinterConfig, &AppConfig::writePrinterConfig, {}}};
    for (File &file : files) {
        file.keys = keysWritten(file.write, path(file.name));
        ASSERT_FALSE(file.keys.isEmpty()) << file.name;
    }
    std::mt19937 random(96);
    for (int round = 0; round < 80; ++round) {
        SCOPED_TRACE(QString("round %1").arg(round).toStdString());
        log.clear();
        QByteArray texts[3];
        QSet<int> twins[3];
        for (int i = 0; i < 3; ++i) {
            QMap<QString, QStringList> groups = files[i].keys;
            QByteArray count;
            if (i == 1)
                groups.insert(planGroups(random, &count));
            texts[i] = stationFile(random, groups, &twins[i]);
            // The plans' count last, so that it is the one read.
            if (i == 1)
                texts[i] += "[AutoTestPlan]\nCount=" + count + '\n';
            writeText(files[i].name, texts[i]);
        }
        AppConfig::resetToStartValues();
        for (const File &file : files)
            file.read(path(file.name));

        // Plans deleted, added and shortened, and a value of each file changed.
        QStringList names = AppConfig::AutoTestPlans.keys();
        names.sort();
        for (int edits = 1 + int(random() % 3); edits > 0; --edits) {
            const unsigned pick = random() % 3;
            const QString name = names.isEmpty() ? QString() : names[int(random() % names.size())];
            if (pick == 0 && !name.isEmpty())
                AppConfig::AutoTestPlans.remove(name);
            else if (pick == 1 && AppConfig::AutoTestPlans.contains(name) && !AppConfig::AutoTestPlans[name].isEmpty())
                AppConfig::AutoTestPlans[name].removeLast();
            else
                AppConfig::AutoTestPlans.insert(QStringLiteral("N%1").arg(edits), {AutoTestItem{2, 3}});
        }
        AppConfig::ReconnectInterval = 5 + round;
        AppConfig::Printer.LabelWidth = 20 + round % 50;
        AppConfig::TestItemMatrix[round % 4][round % 14] = !AppConfig::TestItemMatrix[round % 4][round % 14];
        const QStringList plans = plansRead();

        QByteArray saved[3];
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(QString::fromLatin1(files[i].name + QByteArray(":\n") + texts[i]).toStdString());
            ASSERT_TRUE(files[i].write(path(files[i].name))) << warnings().join('\n').toStdString();
            saved[i] = fileBytes(path(files[i].name));
            QSet<int> others;
            for (int n = 1; n <= linesOf(texts[i]).size(); ++n)
                if (!twins[i].contains(n))
                    others.insert(n);
            EXPECT_EQ(lineNotKept(texts[i], saved[i], others), QByteArray()) << saved[i].constData();
        }
        AppConfig::resetToStartValues();
        for (const File &file : files)
            file.read(path(file.name));
        EXPECT_EQ(plansRead(), plans);
        EXPECT_EQ(AppConfig::ReconnectInterval, 5 + round);
        EXPECT_EQ(AppConfig::Printer.LabelWidth, 20 + round % 50);
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(files[i].write(path(files[i].name))) << warnings().join('\n').toStdString();
            EXPECT_TRUE(fileBytes(path(files[i].name)) == saved[i]) << files[i].name << ":\n" << saved[i].constData();
        }
        if (HasFailure())
            return;
    }
}

} // namespace
