// The names the station gives the lines of a settings file, against plain
// QSettings reading the file as the oracle: on generated group and key names
// from the whole byte range ("%" escapes with signs, blanks, "U" and hex
// digits of both cases, NUL, "\", "/", quotes, ";" and bytes above 127),
// every key line is named as the library names it, in one-line files and in
// files of many lines.
#include "zd_ini_names.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <random>

namespace {

// Pieces of names, beside single bytes of every value.
const QByteArray kPieces[] = {
    QByteArray("%-1"),   QByteArray("%U-001"), QByteArray("%-F"),  QByteArray("%+4"),    QByteArray("% 4"),
    QByteArray("%U 41"), QByteArray("%U+041"), QByteArray("%0x"),  QByteArray("%U0x4A"), QByteArray("%2F"),
    QByteArray("%5C"),   QByteArray("%4b"),    QByteArray("%U00e9"), QByteArray("%1\0", 3), QByteArray("%\0" "1", 3),
    QByteArray("%U\0" "041", 6), QByteArray("general"), QByteArray("%general"), QByteArray("GENERAL"),
    QByteArray("%-0"),   QByteArray("%"),      QByteArray("%U"),   QByteArray("\\"),     QByteArray("/"),
    QByteArray("\"a\""), QByteArray("\xEF\xBB\xBF"), QByteArray("\xFF\xFE"), QByteArray("\xFE\xFF"),
};
const char kCommon[] = "%-+ \tUu0123456789abcdefABCDEFx\\/\";=[]#\0\x80\xC3\xA9\xFF";

QByteArray name(std::mt19937 &random)
{
    QByteArray out;
    for (int n = int(random() % 7); n > 0; --n) {
        switch (random() % 3) {
        case 0:
            out += kPieces[random() % (sizeof kPieces / sizeof kPieces[0])];
            break;
        case 1:
            out += kCommon[random() % (sizeof kCommon - 1)];
            break;
        default: {
            const char c = char(random() % 256);
            if (c != '\n' && c != '\r')
                out += c;
        }
        }
    }
    return out;
}

QByteArray line(std::mt19937 &random)
{
    if (random() % 3 == 0)
        return (random() % 4 ? "[" : " [") + name(random) + (random() % 5 ? "]" : "");
    return name(random) + (random() % 4 ? "=" : " = ") + "v";
}

// What plain QSettings lists of `text`, in a file of a name never used before
// (the library keeps what it parsed of a file name).
QSet<QString> oracle(const QTemporaryDir &dir, const QByteArray &text)
{
    static int files = 0;
    const QString path = dir.filePath(QStringLiteral("%1.ini").arg(++files));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return {QStringLiteral("<no file>")};
    f.close();
    QSettings ini(path, QSettings::IniFormat);
    ini.setIniCodec("utf-8");
    const QStringList keys = ini.allKeys();
    return QSet<QString>(keys.begin(), keys.end());
}

QSet<QString> stationNames(const QByteArray &text)
{
    const IniNamedLines named(text);
    EXPECT_EQ(named.failure().kind, IniReadFailure::None);
    QSet<QString> keys;
    for (const IniNamedLine &line : named.lines())
        if (line.at.kind == IniLine::Key)
            keys.insert(line.key);
    return keys;
}

QString shown(const QByteArray &text)
{
    return QString::fromLatin1(text.toPercentEncoding(" =[]\"\\;#/,@%"));
}

// A file whose lines all read alone as the library reads them in the file
// is checked against the library reading the file; any other against the
// library reading the lines as the station hands them on.
void expectNamedAsTheLibraryNames(const QTemporaryDir &dir, QByteArray text)
{
    // A file that begins with a byte-order mark is another file.
    if (text.startsWith("\xEF\xBB\xBF") || text.startsWith("\xFF\xFE") || text.startsWith("\xFE\xFF"))
        text.prepend('\n');
    const IniText read = iniTextAsRead(text);
    const QSet<QString> expected = oracle(dir, read.otherwise == 0 ? text : read.readable);
    EXPECT_EQ(stationNames(text), expected) << shown(text).toStdString();
}

TEST(IniNamesTest, EveryKeyLineIsNamedAsTheLibraryNamesIt)
{
    QTemporaryDir dir;
    std::mt19937 random(92);
    for (int round = 0; round < 3000 && !::testing::Test::HasFailure(); ++round) {
        // One key line in one group.
        expectNamedAsTheLibraryNames(dir, "[" + name(random) + "]\n" + name(random) + "=v\n");
        // Many lines.
        QByteArray text;
        for (int n = 2 + int(random() % 30); n > 0; --n)
            text += line(random) + (random() % 5 ? "\n" : "\r\n");
        expectNamedAsTheLibraryNames(dir, text);
    }
}

// The shapes found in files edited by hand, each with the name the library gives it.
TEST(IniNamesTest, EscapesWithSignsAndANulInAGroupLine)
{
    const struct
    {
        QByteArray text;
        QString name;
    } rows[] = {
        {"[Plan_0]\nZoom%-10=x\n", QStringLiteral("Plan_0/Zoom\uFFFF0")},
        {"X%U-001=x\n", QStringLiteral("X\uFFFF")},
        {"X%-F=x\n", QStringLiteral("X\uFFF1")},
        {QByteArray("[General\0]\nSystem\\ReconnectInterval=9\n", 38),
         QString::fromLatin1("General\0/System/ReconnectInterval", 33)},
        {"[%general]\nK=1\n", QStringLiteral("general/K")},
        {"[ general ]\nK=1\n", QStringLiteral("K")},
    };
    QTemporaryDir dir;
    for (const auto &row : rows) {
        EXPECT_EQ(stationNames(row.text), QSet<QString>{row.name}) << shown(row.text).toStdString();
        EXPECT_EQ(oracle(dir, row.text), QSet<QString>{row.name}) << shown(row.text).toStdString();
    }
}

} // namespace
