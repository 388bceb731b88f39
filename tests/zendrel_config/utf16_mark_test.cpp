// A file that begins with a UTF-16 byte-order mark is read as UTF-16 only
// when what follows is UTF-16 text of settings: ASCII or UTF-8 settings after
// the mark's bytes are not read and no save writes over them, whatever their
// length; a UTF-16 file reads what the settings library reads of its text in
// UTF-8.
#include "AppConfigFile.h"
#include "config_fixture.h"
#include "zd_ini_lines.h"

#include <QDir>
#include <QTextCodec>
#include <random>

namespace {

const char *const kMarks[] = {"\xFF\xFE", "\xFE\xFF"};
const char *const kGroups[] = {"[System]", "[Station]", "[Plan_1]", "[AutoTestPlan]"};
const char *const kAsciiLines[] = {"ReconnectInterval=9",        "Language=en_us", "Note=line 3", "Count=2",
                                   "System\\ReconnectInterval=7", "PlanName=Front, 4 mm", "; set by the line", ""};
// Characters of two, three and four bytes in UTF-8 (the last outside the BMP).
const char *const kUtf8Lines[] = {"Note=caf\xC3\xA9", "PlanName=\xE5\x89\x8D\xE7\xBD\xAE", "Mark=\xF0\x9F\x98\x80",
                                  "\xC3\xA9t\xC3\xA9=1", "[\xE7\xBB\x84]"};
const char *const kEnds[] = {"\n", "\r\n", "\r"};

template <size_t N>
const char *pick(std::mt19937 &random, const char *const (&from)[N])
{
    return from[random() % N];
}

// A text of settings of `lines` lines, of ASCII or also of other characters
// in UTF-8; a one-line text is a key or a group line, with its line end or
// without.
QByteArray settingsText(std::mt19937 &random, int lines, bool utf8)
{
    if (lines == 1) {
        QByteArray line = "K=" + QByteArray::number(int(random() % 100));
        if (utf8 && random() % 2)
            line = pick(random, kUtf8Lines);
        else if (random() % 3 == 0)
            line = pick(random, kGroups);
        return line + (random() % 2 ? pick(random, kEnds) : "");
    }
    const char *const end = pick(random, kEnds);
    QByteArray text;
    for (int i = 0; i < lines; ++i) {
        const int kind = int(random() % 4);
        if (kind == 0)
            text += pick(random, kGroups);
        else
            text += utf8 && kind == 1 ? pick(random, kUtf8Lines) : pick(random, kAsciiLines);
        if (i + 1 < lines || random() % 2)
            text += end;
    }
    return text;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class Utf16MarkTest : public ConfigTest
{
protected:
    // ASCII or UTF-8 `text` after each mark's bytes: not read, and a save
    // with a change is refused, the file left as it was.
    void expectNotReadNorWritten(const QByteArray &text)
    {
        const QString name = path("setup.ini");
        for (const char *mark : kMarks) {
            const QByteArray file = mark + text;
            SCOPED_TRACE(file.toPercentEncoding(" =[]").toStdString());
            writeText("setup.ini", file);
            EXPECT_TRUE(iniTextAsRead(file).undecodable);
            IniRead start(name, IniRead::kMaxBytes, true);
            EXPECT_EQ(start.failure().kind, IniReadFailure::NotUtf16) << start.error().toStdString();
            EXPECT_EQ(start.ini().allKeys(), QStringList());
            {
                IniWrite save(name);
                save.ini().setValue(QStringLiteral("System/ReconnectInterval"), ++saves);
                EXPECT_FALSE(save.commit());
            }
            EXPECT_TRUE(fileBytes(name) == file);
            EXPECT_EQ(QDir(dir.path()).entryList({"setup.ini*"}, QDir::Files | QDir::Hidden), QStringList{"setup.ini"});
        }
    }

    // `text` in UTF-16 (little-endian or not) with its mark: read as UTF-16,
    // every key as plain QSettings reads it from the text in UTF-8.
    void expectReadAsUtf16(const QByteArray &text, bool le)
    {
        QTextCodec *const codec = QTextCodec::codecForName(le ? "UTF-16LE" : "UTF-16BE");
        const QByteArray file = kMarks[le ? 0 : 1] + codec->fromUnicode(QString::fromUtf8(text));
        SCOPED_TRACE(text.toPercentEncoding(" =[]").toStdString());
        const IniText read = iniTextAsRead(file);
        EXPECT_TRUE(read.utf16);
        EXPECT_FALSE(read.undecodable);
        // Files of new names: QSettings keeps what it parsed of a name.
        ++saves;
        const QString name = QStringLiteral("utf16-%1.ini").arg(saves);
        const QString plainName = QStringLiteral("utf8-%1.ini").arg(saves);
        writeText(name, file);
        writeText(plainName, text);
        IniRead station(path(name), IniRead::kMaxBytes, true);
        EXPECT_EQ(station.error(), QString());
        QSettings plain(path(plainName), QSettings::IniFormat);
        plain.setIniCodec("UTF-8");
        const QStringList keys = plain.allKeys();
        EXPECT_EQ(station.ini().allKeys(), keys);
        for (const QString &key : keys)
            EXPECT_TRUE(readAlike(station.ini().value(key), plain.value(key))) << key.toStdString();
    }

    int saves = 0;
};

TEST_F(Utf16MarkTest, AFileIsReadAsUtf16OnlyWhenWhatFollowsTheMarkIsUtf16TextOfSettings)
{
    std::mt19937 random(96);
    // As in the field: an ASCII file that an editor or a copy began with the mark's bytes.
    expectNotReadNorWritten(" old mark\n[System]\nLanguage=en_us\nReconnectInterval=9\nConfigVersion=1\n"
                            "[Station]\nNote=line 3\n");
    expectReadAsUtf16("K=1", true);
    expectReadAsUtf16("K=1", false);
    for (int round = 0; round < 60 && !HasFailure(); ++round) {
        const bool utf8 = round % 2;
        // Of both length parities.
        QByteArray text = settingsText(random, 1 + int(random() % 12), utf8);
        expectNotReadNorWritten(text);
        expectNotReadNorWritten(text + 'x');
        // One line and many.
        expectReadAsUtf16(settingsText(random, round % 4 < 2 ? 1 : 2 + int(random() % 12), utf8), round % 3 == 0);
    }
}

} // namespace
