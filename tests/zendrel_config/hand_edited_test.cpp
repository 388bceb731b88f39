// Settings files as the station writes them, with lines edited by hand mixed
// in, against plain QSettings as the oracle: each line is read as QSettings
// reads that line alone, whatever the lines before it hold.
#include "AppConfigFile.h"
#include "config_fixture.h"
#include "zd_ini_lines.h"

#include <QRegularExpression>
#include <QTextCodec>
#include <QTemporaryFile>
#include <random>
#include <time.h>

namespace {

// A hand-edited line: "%K" stands for a key name and "%G" for a group name
// that no other line uses.
struct Edit
{
    const char *text;
    const char *group; // for a group line: the group its keys are in, as written by the settings library
};

const Edit kEdits[] = {
    // An odd quote after the "=": an inch mark, a closing quote forgotten, in a list, before a ";".
    {"%K=Cam 12\" lens", nullptr},
    {"%K=\"V1.09.22", nullptr},
    {"%K=a, \"b", nullptr},
    {"%K= \"x;y", nullptr},
    // An odd quote before the "=".
    {"a\"%K=1", nullptr},
    {"\"=1", nullptr},
    // "#" lines, with quotes.
    {"# width=2\" label", nullptr},
    {"#%K=\"y", nullptr},
    {"  # Copies=1 \"old layout", nullptr},
    // A "\" at the end.
    {"%K=/srv/pkg\\", nullptr},
    {"%K=\"C:\\dir\\", nullptr},
    {"%K=a\\\\\\", nullptr},
    // A leading "/" or "\": commented out by hand, or a group.
    {"//%K=en_us", nullptr},
    {"\\%K=1", nullptr},
    {"%2F%K=1", nullptr},
    {"[/]", "/"},
    {"[\\%G]", "\\%G"},
    {"[]", ""},
    {"[%G//x]", "%G//x"},
    // Unclosed group lines, and quotes or a final "\" in one.
    {"[%G", "%G"},
    {"[%G;old]", "%G"},
    {"[a\"%G]", "a%22%G"},
    {"[a\"%G", "a%22%G"},
    {"[%G]\\", "%G"},
    {"[System", "System"},
    // Lines the settings library rejects.
    {"%K;=1", nullptr},
    {"%K\\=1", nullptr},
    {"stray words", nullptr},
    {"\f", nullptr},
    {"\v[Extra]", nullptr},
    // Bytes that are not UTF-8.
    {"%K=\x80\xFF\xC3", nullptr},
    {"\x80%K\xFF=1", nullptr},
    // A comment with a quote, which the settings library ends at the line's end.
    {"; say \"hi", nullptr},
    // Keys with "/" and "\\" anywhere, "%" escapes of every form.
    {"%K/=keep", nullptr},
    {"%K%2F=1", nullptr},
    {"%K\\\\=1", nullptr},
    {"a/%K=1", nullptr},
    {"a\\%K=1", nullptr},
    {"%K\\b\\=1", nullptr},
    {"%K%41=1", nullptr},
    {"%K%e9=1", nullptr},
    {"%K%U00E9=1", nullptr},
    {"%K%U4E2D=1", nullptr},
    {"%K%=1", nullptr},
    {"%K%ZZ=1", nullptr},
    {"%K %x=1", nullptr},
    {"%K=", nullptr},
    // Groups with "/" and "\\", escaped, and names the library folds together.
    {"[%G/]", "%G/"},
    {"[%G\\]", "%G\\"},
    {"[a/%G]", "a/%G"},
    {"[%G%2F]", "%G%2F"},
    {"[%G%20x]", "%G%20x"},
    {"[%G x]", "%G x"},
    {"[%general]", "%general"},
    {"[%GENERAL]", "%GENERAL"},
    {"[%67eneral]", "%67eneral"},
    {"[gen%65ral]", "gen%65ral"},
    {"[%General]", "%General"},
    // Every "@" form, NaN and infinities among them.
    {"%K=@Variant(\\0\\0\\0\\x87\\x7f\\xc0\\0\\0)", nullptr},
    {"%K=@Variant(\\0\\0\\0\\x87\\x7f\\x80\\0\\0)", nullptr},
    {"%K=@Variant(\\0\\0\\0\\x87\\xff\\x80\\0\\0)", nullptr},
    {"%K=@Variant(\\0\\0\\0\\x6\\x7f\\xf8\\0\\0\\0\\0\\0\\0)", nullptr},
    {"%K=@Variant(\\0\\0\\0\\x6\\xff\\xf0\\0\\0\\0\\0\\0\\0)", nullptr},
    {"%K=@Variant(garbage)", nullptr},
    {"%K=@ByteArray(ab\\0c\\xff)", nullptr},
    {"%K=@ByteArray(\xC3\xA9)", nullptr},
    {"%K=@String(a\\0b)", nullptr},
    {"%K=@String(abc)", nullptr},
    {"%K=@DateTime(\\0\\0\\0\\x10\\0)", nullptr},
    {"%K=@Point(1 2)", nullptr},
    {"%K=@Point(a 2)", nullptr},
    {"%K=@Point(01 2)", nullptr},
    {"%K=@Rect(1 2 3)", nullptr},
    {"%K=@Size(3 4)", nullptr},
    {"%K=@Invalid()", nullptr},
    {"%K=@", nullptr},
    {"%K=\"@Variant(x)\"", nullptr},
    {"%K=a, @Variant(\\0\\0\\0\\x87\\x7f\\xc0\\0\\0)", nullptr},
    // Unquoted commas.
    {"%K=Front, 4 mm", nullptr},
    {"%K=/srv/pkg/a,b.bin", nullptr},
    {"%K=a,,b, ", nullptr},
    // Bytes that are not UTF-8, and a byte-order mark inside a value.
    {"%K=caf\xE9", nullptr},
    {"%K=\"caf\xE9\"", nullptr},
    {"%K=a\xEF\xBB\xBF" "b", nullptr},
    {"%K=\xED\xA0\x80", nullptr},
};

// Groups, keys and values as the station's own writer (QSettings) writes
// them, from small pools so that names repeat.
QList<QByteArray> stationLines(std::mt19937 &random)
{
    static const char *const groups[] = {"System", "AutoExec", "Plan_0", "Printer", "Line A", "G/sub"};
    static const QString chars = QString::fromUtf8("ab 09;,=\"\\#[]%@\t\xC3\xA4\xE5\x9E\x8B/");
    QTemporaryFile file;
    if (!file.open())
        return {};
    {
        QSettings ini(file.fileName(), QSettings::IniFormat);
        ini.setIniCodec("utf-8");
        for (int n = 3 + int(random() % 12); n > 0; --n) {
            QString value;
            for (int k = int(random() % 9); k > 0; --k)
                value += chars[int(random() % uint(chars.size()))];
            const QString group = random() % 5 ? QLatin1String(groups[random() % 6]) : QString();
            const QString key = QStringLiteral("K%1").arg(random() % 6);
            ini.setValue(group.isEmpty() ? key : group + '/' + key, random() % 4 ? QVariant(value) : QVariant(int(random())));
        }
    }
    // Written beside the open file and renamed over it.
    QFile written(file.fileName());
    if (!written.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = written.readAll().split('\n');
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

struct Line
{
    QByteArray text;
    bool inGroup;     // after a group line other than [General]
    QByteArray group; // the group it is in, as the settings library writes it
    bool edited;

    // The line alone in its group.
    QByteArray alone() const { return (inGroup ? "[" + group + "]\n" : QByteArray()) + text; }
};

struct HandEdited
{
    QByteArray bytes;
    QVector<Line> lines; // numbered from 1
    bool utf16 = false;
};

HandEdited handEdited(std::mt19937 &random, int fileNumber)
{
    QVector<Line> lines;
    int unique = 0;
    bool inGroup = false;
    QByteArray group;
    for (int chunk = 0; chunk < 2; ++chunk) {
        for (const QByteArray &text : stationLines(random)) {
            if (random() % 4 == 0) {
                const Edit &e = kEdits[random() % (sizeof kEdits / sizeof kEdits[0])];
                const QByteArray id = QByteArray::number(fileNumber) + '_' + QByteArray::number(++unique);
                const QByteArray edit = QByteArray(e.text).replace("%K", "E" + id).replace("%G", "H" + id);
                if (e.group) {
                    inGroup = true;
                    group = QByteArray(e.group).replace("%G", "H" + id);
                }
                lines.append({edit, inGroup, group, true});
            }
            if (text.startsWith('[')) {
                inGroup = text != "[General]";
                group = text.mid(1, text.size() - 2);
            }
            lines.append({text, inGroup, group, false});
        }
    }
    HandEdited file;
    if (random() % 5 == 0)
        file.bytes = "\xEF\xBB\xBF";
    static const char *const ends[] = {"\n", "\n", "\n", "\r\n", "\r"};
    // Some files wholly in one style, some mixed line by line.
    const int style = int(random() % 6);
    QByteArray end;
    for (int i = 0; i < lines.size(); ++i) {
        // A CR before an empty line ended by LF would make one CRLF.
        const bool afterCr = end == "\r" && lines[i].text.isEmpty();
        end = i + 1 == lines.size() && random() % 3 == 0 ? "" : ends[style < 5 ? style : random() % 5];
        if (afterCr && end.startsWith('\n'))
            end = "\r";
        file.bytes += lines[i].text + end;
    }
    file.lines = lines;
    // Some files saved as UTF-16 with its byte-order mark, as a Windows editor's "Unicode".
    QTextCodec::ConverterState state;
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(file.bytes, file.bytes.size(), &state);
    if (random() % 6 == 0 && state.invalidChars == 0 && !text.startsWith(QChar(0xFEFF))) {
        const bool le = random() % 2;
        QTextCodec *const codec = QTextCodec::codecForName(le ? "UTF-16LE" : "UTF-16BE");
        file.bytes = QByteArray(le ? "\xFF\xFE" : "\xFE\xFF") + codec->fromUnicode(text);
        file.utf16 = true;
    }
    return file;
}

// What QSettings reads from one line alone, in its group.
QMap<QString, QVariant> readAlone(const Line &line)
{
    IniRead alone(line.alone());
    QMap<QString, QVariant> keys;
    for (const QString &key : alone.ini().allKeys())
        keys.insert(key, alone.ini().value(key));
    return keys;
}

bool readAlike(const QMap<QString, QVariant> &a, const QMap<QString, QVariant> &b)
{
    if (a.keys() != b.keys())
        return false;
    for (auto it = a.constBegin(); it != a.constEnd(); ++it)
        if (!readAlike(it.value(), b.value(it.key())))
            return false;
    return true;
}

// What the station reads from one line alone, in its group.
QMap<QString, QVariant> stationReads(const Line &line)
{
    IniRead station(iniTextAsRead(line.alone()).readable);
    QMap<QString, QVariant> read;
    for (const QString &key : station.ini().allKeys())
        read.insert(key, station.ini().value(key));
    return read;
}

// The line numbers the Warnings name.
QSet<int> namedLines(const QStringList &warnings)
{
    static const QRegularExpression named(QStringLiteral(" lines? ((?:\\d+, )*\\d+) "));
    QSet<int> numbers;
    for (const QString &w : warnings) {
        const QRegularExpressionMatch m = named.match(w);
        if (m.hasMatch())
            for (const QString &n : m.captured(1).split(QStringLiteral(", ")))
                numbers.insert(n.toInt());
    }
    return numbers;
}

// Every key of an unedited line holds what QSettings reads from it alone.
// A name with a leading or doubled "/" is only listed: QSettings answers for
// it with the key of the name without them.
void expectUneditedKeys(QSettings &ini, const QMap<QString, QVariant> &expected, const char *when)
{
    const QStringList keys = ini.allKeys();
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        EXPECT_TRUE(keys.contains(it.key())) << when << ": " << it.key().toStdString();
        if (it.key().split('/', Qt::SkipEmptyParts).join('/') == it.key()) {
            EXPECT_TRUE(readAlike(ini.value(it.key()), it.value())) << when << ": " << it.key().toStdString();
        }
    }
}

TEST_F(ConfigTest, HandEditedLinesAreEachReadAloneAndTheOtherKeysKeepTheirValues)
{
    std::mt19937 random(76);
    for (int round = 0; round < 200; ++round) {
        const HandEdited file = handEdited(random, round);
        SCOPED_TRACE(QString("round %1: %2").arg(round).arg(QString::fromLatin1(file.bytes.toPercentEncoding(" =[]\"\\;#/,"))).toStdString());
        writeText("hand.ini", file.bytes);
        const QString name = path("hand.ini");

        // The keys of the unedited lines, and of the edited lines the station reads as that line alone
        // reads: each holds that value at start and after every save.
        QMap<QString, QVariant> expected;
        for (const Line &line : file.lines)
            if (!line.edited || readAlike(stationReads(line), readAlone(line)))
                for (auto [key, value] : readAlone(line).toStdMap())
                    expected.insert(key, value);

        // The start.
        {
            IniRead start(name, IniRead::kMaxBytes, true);
            expectUneditedKeys(start.ini(), expected, "start");
        }
        // A save with one change names each edited line that is not read as
        // QSettings reads it alone, then a second save.
        QStringList firstSave;
        for (int save = 0; save < 2; ++save) {
            log.clear();
            IniWrite w(name);
            w.ini().setValue(QStringLiteral("Changed/Save"), save);
            ASSERT_TRUE(w.commit()) << warnings().join('\n').toStdString();
            if (save == 0)
                firstSave = warnings();
        }
        const QSet<int> named = namedLines(firstSave);
        // A UTF-16 file is named so, and saved in UTF-8.
        EXPECT_EQ(!firstSave.filter("is UTF-16 text").isEmpty(), file.utf16);
        QFile savedBytes(name);
        ASSERT_TRUE(savedBytes.open(QIODevice::ReadOnly));
        EXPECT_FALSE(savedBytes.peek(2) == "\xFF\xFE" || savedBytes.peek(2) == "\xFE\xFF");
        for (int i = 0; i < file.lines.size(); ++i) {
            const Line &line = file.lines[i];
            if (!line.edited || named.contains(i + 1))
                continue;
            // Not named: read as written, as that line alone reads.
            EXPECT_TRUE(readAlike(stationReads(line), readAlone(line)))
                << "line " << i + 1 << " not named: " << line.text.toStdString() << "\n"
                << firstSave.join(QLatin1Char('\n')).toStdString();
        }
        IniRead saved(name, IniRead::kMaxBytes, true);
        expectUneditedKeys(saved.ini(), expected, "after two saves");
        EXPECT_EQ(saved.ini().value("Changed/Save").toInt(), 1);
        IniRead next(name, IniRead::kMaxBytes, true);
        expectUneditedKeys(next.ini(), expected, "next start");
        if (HasFailure())
            return;
    }
}

struct LineCase
{
    const char *line;
    IniLine::Kind kind;
    int reading;
    const char *text; // what the settings library is handed; "" for a dropped line
};

// The rule, one row per shape an editor leaves.
TEST(IniLineTest, EachLineIsHandedToTheSettingsLibraryInAFormItReadsAlone)
{
    const LineCase cases[] = {
        {"k=1", IniLine::Key, IniLine::AsWritten, "k=1"},
        {"k=\"a, b\" ; \"note", IniLine::Key, IniLine::AsWritten, "k=\"a, b\" ; \"note"},
        {"k=a\\\\", IniLine::Key, IniLine::AsWritten, "k=a\\\\"},
        {"; say \"hi", IniLine::Blank, IniLine::AsWritten, "; say \"hi"},
        {"PlanName=Cam 12\" lens", IniLine::Key, IniLine::QuoteAsText, "PlanName=Cam 12\\\" lens"},
        {"ComparedVersion=\"V1.09.22", IniLine::Key, IniLine::QuoteClosed, "ComparedVersion=\"V1.09.22\""},
        {"k=a,  \"b", IniLine::Key, IniLine::QuoteClosed, "k=a,  \"b\""},
        {"ConfigFile=/srv/pkg\\", IniLine::Key, IniLine::BackslashAsText, "ConfigFile=/srv/pkg\\\\"},
        {"k=\"C:\\dir\\", IniLine::Key, IniLine::QuoteClosed | IniLine::BackslashAsText, "k=\"C:\\dir\\\\\""},
        {"# width=2\" label", IniLine::Dropped, IniLine::Comment, ""},
        {"a\"b=1", IniLine::Dropped, IniLine::Rejected, ""},
        {"k;=1", IniLine::Dropped, IniLine::Rejected, ""},
        {"a\\=b", IniLine::Dropped, IniLine::Rejected, ""},
        {"[Station", IniLine::Group, IniLine::GroupClosed, "[Station]"},
        {"  [Station;old]", IniLine::Group, IniLine::GroupClosed, "[Station]"},
        {"[a\"b]", IniLine::Group, IniLine::GroupAlone, "[a%22b]"},
        {"[a\"b", IniLine::Group, IniLine::GroupClosed, "[a%22b]"},
        {"[S]\\", IniLine::Group, IniLine::GroupAlone, "[S]"},
        // Names and values the library reads as they stand, whatever it would write back.
        {"[/]", IniLine::Group, IniLine::AsWritten, "[/]"},
        {"[%general]", IniLine::Group, IniLine::AsWritten, "[%general]"},
        {"//Language=en_us", IniLine::Key, IniLine::AsWritten, "//Language=en_us"},
        {"Note/=keep", IniLine::Key, IniLine::AsWritten, "Note/=keep"},
        {"K%2F=1", IniLine::Key, IniLine::AsWritten, "K%2F=1"},
        {"Note=caf\xE9", IniLine::Key, IniLine::AsWritten, "Note=caf\xE9"},
        {"f=@Variant(\\0\\0\\0\\x87\\x7f\\xc0\\0\\0)", IniLine::Key, IniLine::AsWritten,
         "f=@Variant(\\0\\0\\0\\x87\\x7f\\xc0\\0\\0)"},
        {"PlanName=Front, 4 mm", IniLine::Key, IniLine::AsWritten, "PlanName=Front, 4 mm"},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.line);
        const IniLine read = iniLineAsRead(c.line);
        EXPECT_EQ(read.kind, c.kind);
        EXPECT_EQ(read.reading, c.reading);
        if (read.kind != IniLine::Dropped)
            EXPECT_EQ(read.text.toStdString(), c.text);
    }
}

// What the station writes is handed to the settings library as it is.
TEST(IniLineTest, FilesTheStationWroteReadExactlyAsWritten)
{
    std::mt19937 random(7676);
    for (int round = 0; round < 200; ++round) {
        const QByteArray text = stationLines(random).join('\n') + '\n';
        const IniText read = iniTextAsRead(text);
        EXPECT_TRUE(read.readable == text) << text.toStdString();
        EXPECT_EQ(read.otherwise, 0);
    }
}

// The processor time of this thread, in microseconds.
qint64 threadMicroseconds()
{
    struct timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// The least work of `reads` reads of testSetup.ini.
qint64 readWork(const QString &file, int reads)
{
    qint64 least = -1;
    for (int i = 0; i < reads; ++i) {
        AppConfig::resetToStartValues();
        const qint64 before = threadMicroseconds();
        AppConfig::readTestConfig(file);
        const qint64 spent = threadMicroseconds() - before;
        least = least < 0 ? spent : qMin(least, spent);
    }
    return least;
}

// A file of group lines without "]", up to the size a start reads, costs
// the start no more work than a file of as many closed group lines: each
// line is read alone, so the settings library never looks past it for a "]".
TEST_F(ConfigTest, UnclosedGroupLinesUpToTheReadersBoundAreReadInLinearWork)
{
    const QByteArray head = "[AutoTestPlan]\nCount=1\n[Plan_0]\nPlanName=A\nCount=1\nItem_0=2\nItemDelay_0=3\n";
    // Quadratic work shows at the small size already, where three reads each are cheap.
    for (const qint64 size : {qint64(256) << 10, IniRead::kMaxBytes}) {
        SCOPED_TRACE(size);
        const int lines = int((size - head.size()) / 4);
        writeText("closed.ini", head + QByteArray("[G]\n").repeated(lines));
        writeText("unclosed.ini", head + QByteArray("[Gx\n").repeated(lines));
        const int reads = size < IniRead::kMaxBytes ? 3 : 1;
        const qint64 closed = readWork(path("closed.ini"), reads);
        const qint64 unclosed = readWork(path("unclosed.ini"), reads);
        ASSERT_EQ(AppConfig::AutoTestPlans.value(QStringLiteral("A")).size(), 1);
        ASSERT_LE(QFileInfo(path("unclosed.ini")).size(), IniRead::kMaxBytes);
        // Within a factor that no load reaches; quadratic work is twenty times more at 256 KiB.
        ASSERT_LE(unclosed, 3 * closed + 20000) << "closed " << closed << " us, unclosed " << unclosed << " us";
    }
}

} // namespace
