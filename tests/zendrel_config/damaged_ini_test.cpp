// setup.ini as editors leave it: what can be read is read, what cannot is
// left as written with one Warning at each save naming the file and the
// line, and a write that reached the disk counts as done.
#include "config_fixture.h"

#include <QDir>
#include <random>

namespace {

struct DamagedCase
{
    const char *name;
    QByteArray text;
    const char *unread; // the Warning's words, "" when every line is read
    QByteArray kept;    // what the saved file still holds as it stands
};

// setup.ini with `line` as its line 4, between keys of its group.
QByteArray withLine(const QByteArray &line)
{
    return "[System]\nReconnectInterval=40\nNote=keep\n" + line + "\nAfter=2\n[TestParam]\nWifiSignal=-70\n";
}

TEST_F(ConfigTest, DamagedSetupKeepsItsKeysAndTheSavedValueThroughTwoStarts)
{
    const DamagedCase cases[] = {
        {"comment line", "# saved by hand\n[System]\nReconnectInterval=40\nNote=keep\n[TestParam]\nWifiSignal=-70\n",
         "line 1 could not be read", "# saved by hand\n[System]\n"},
        {"line without =", "[System]\nReconnectInterval=40\nNote=keep\nstray words\n[TestParam]\nWifiSignal=-70\n",
         "line 4 could not be read", "\nstray words\n[TestParam]\n"},
        {"byte-order mark", "\xEF\xBB\xBF[System]\nReconnectInterval=40\nNote=keep\n[TestParam]\nWifiSignal=-70\n", "",
         "\xEF\xBB\xBF[System]\nReconnectInterval=77\nNote=keep\n"},
        {"CRLF", "[System]\r\nReconnectInterval=40\r\nNote=keep\r\n[TestParam]\r\nWifiSignal=-70\r\n", "",
         "[System]\r\nReconnectInterval=77\r\nNote=keep\r\n"},
        {"all at once",
         "\xEF\xBB\xBF[System]\r\n# comment\r\nReconnectInterval=40\r\nNote=keep\r\nstray\r\n"
         "[TestParam]\r\nWifiSignal=-70\r\n",
         "lines 2, 5 could not be read", "\xEF\xBB\xBF[System]\r\n# comment\r\nReconnectInterval=77\r\nNote=keep\r\n"},
        // Lines the settings library rejects (a quote it opens before "=" would hide the lines after it).
        {"quote before \"=\"", withLine("a\"b=1"), "line 4 could not be read", "a\"b=1\n"},
        {"quote first", withLine("\"=1"), "line 4 could not be read", "\"=1\n"},
        {"\";\" before \"=\"", withLine("k;=1"), "line 4 could not be read", "k;=1\n"},
        // A lone CR ends a line, as in an editor.
        {"lone CR", withLine("k\rx=1"), "line 4 could not be read", "k\rx=1\n"},
        {"CR after the value", withLine("k=1\rx"), "line 5 could not be read", "k=1\rx\n"},
        {"escaped \"=\"", withLine("a\\=b"), "line 4 could not be read", "a\\=b\n"},
        {"vertical tab before a group", withLine("\v[Extra]"), "line 4 could not be read", "\v[Extra]\n"},
        {"form feed alone", withLine("\f"), "line 4 could not be read", "\f\n"},
        {"form feed before a comment", withLine("\f; note"), "line 4 could not be read", "\f; note\n"},
        {"CR inside a comment", withLine("; note\rx"), "line 5 could not be read", "; note\rx\n"},
    };
    for (const DamagedCase &c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        writeText("setup.ini", c.text);

        // First start: the readable keys are read, the operator saves 77.
        AppConfig::resetToStartValues();
        AppConfig::readConfig(path("setup.ini"));
        EXPECT_EQ(AppConfig::ReconnectInterval, 40);
        EXPECT_EQ(AppConfig::WifiThreshold.Signal, -70);
        AppConfig::ReconnectInterval = 77;
        EXPECT_TRUE(AppConfig::writeConfig(path("setup.ini")));
        const QStringList w = warnings();
        if (*c.unread) {
            ASSERT_EQ(w.size(), 1) << w.join('\n').toStdString();
            EXPECT_TRUE(w[0].contains(path("setup.ini") + " " + c.unread)) << w[0].toStdString();
        } else {
            EXPECT_TRUE(w.isEmpty()) << w.join('\n').toStdString();
        }
        QFile file(path("setup.ini"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        EXPECT_TRUE(text.contains(c.kept)) << text.toStdString();
        EXPECT_EQ(stored("setup.ini", "System/Note").toString(), QStringLiteral("keep"));
        if (c.text.contains("\nAfter=2\n"))
            EXPECT_EQ(stored("setup.ini", "System/After").toInt(), 2);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"setup.ini"}); // no new file left over

        // Second start: the saved value; the line not read is still there, and named again.
        log.clear();
        AppConfig::resetToStartValues();
        AppConfig::readConfig(path("setup.ini"));
        EXPECT_EQ(AppConfig::ReconnectInterval, 77);
        EXPECT_EQ(AppConfig::WifiThreshold.Signal, -70);
        EXPECT_TRUE(AppConfig::writeConfig(path("setup.ini")));
        EXPECT_EQ(warnings().size(), w.size()) << warnings().join('\n').toStdString();
        QFile again(path("setup.ini"));
        ASSERT_TRUE(again.open(QIODevice::ReadOnly));
        EXPECT_TRUE(again.readAll() == text) << "a save that changes nothing changes no byte";
    }
}

struct UnclosedGroupCase
{
    const char *name;
    QByteArray text;
    int line; // the group line
};

// A group line without "]" is read as that group, so its keys stay in it
// through a write, and the Warning names the line.
TEST_F(ConfigTest, UnclosedGroupLineKeepsItsKeysInItsGroupThroughAWrite)
{
    const UnclosedGroupCase cases[] = {
        {"plain", "[System]\nReconnectInterval=40\n[Station\nLine=3\n[TestParam]\nWifiSignal=-70\n", 3},
        {"CRLF and blanks", "[System]\r\nReconnectInterval=40\r\n  [Station  \r\nLine=3\r\n", 3},
        {"last line", "[System]\nReconnectInterval=40\n[Other]\nLine=3\n[Station", 5},
        // QSettings' group line ends at the ";": it never reaches the "]".
        {"\";\" before \"]\"",
         "[System]\nReconnectInterval=40\n[Station;old]\nLine=3\n[TestParam]\nWifiSignal=-70\n", 3},
    };
    for (const UnclosedGroupCase &c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        writeText("setup.ini", c.text);
        AppConfig::resetToStartValues();
        AppConfig::readConfig(path("setup.ini"));
        EXPECT_EQ(AppConfig::ReconnectInterval, 40);
        AppConfig::ReconnectInterval = 41;
        EXPECT_TRUE(AppConfig::writeConfig(path("setup.ini")));
        const QStringList w = warnings();
        ASSERT_EQ(w.size(), 1) << w.join('\n').toStdString();
        EXPECT_TRUE(w[0].contains(QStringLiteral("%1 line %2 opens group [Station] without \"]\"")
                                      .arg(path("setup.ini"))
                                      .arg(c.line)))
            << w[0].toStdString();
        IniRead saved(path("setup.ini"), IniRead::kMaxBytes, true);
        QSettings &ini = saved.ini();
        EXPECT_EQ(ini.childGroups().contains("Station"), QString(c.name) != "last line");
        EXPECT_FALSE(ini.contains("System/Line"));
        EXPECT_EQ(ini.value("System/ReconnectInterval").toInt(), 41);
        EXPECT_EQ(ini.value(QString(c.name) != "last line" ? "Station/Line" : "Other/Line").toInt(), 3);

        // The line stands as written, and is named at each save.
        log.clear();
        EXPECT_TRUE(AppConfig::writeConfig(path("setup.ini")));
        ASSERT_EQ(warnings().size(), 1) << warnings().join('\n').toStdString();
        EXPECT_TRUE(warnings()[0].contains("opens group [Station] without")) << warnings()[0].toStdString();
    }
}

} // namespace

namespace {

// Settings files as the station writes them, with a few bytes changed at
// random, as a disk error or a slip of an editor leaves them: each is still
// written at the next save.
TEST_F(ConfigTest, FilesWithBytesChangedAtRandomAreStillWritten)
{
    const char *const names[] = {"setup.ini", "testSetup.ini", "printer.ini"};
    AppConfig::AutoTestPlans.insert(QStringLiteral("Line A"), {{2, 9}, {5, 1}});
    AppConfig::Printer.CustomizeContext_1 = QStringLiteral("Lot 7; \"A\", B=C");
    ASSERT_TRUE(AppConfig::writeConfig(path(names[0])));
    ASSERT_TRUE(AppConfig::writeTestConfig(path(names[1])));
    ASSERT_TRUE(AppConfig::writePrinterConfig(path(names[2])));
    QByteArray original[3];
    for (int i = 0; i < 3; ++i) {
        QFile f(path(names[i]));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        original[i] = f.readAll();
    }
    // Bytes the INI format gives a meaning, and some that it does not.
    const QByteArray bytes("=;\"\\[]\r\n\t \v\f#%,@\x80\xEF\xBB\xBF" "aZ0");
    std::mt19937 random(72);
    for (int round = 0; round < 150; ++round) {
        QByteArray changed[3];
        for (int i = 0; i < 3; ++i) {
            changed[i] = original[i];
            for (int n = 1 + int(random() % 4); n > 0; --n)
                changed[i][int(random() % uint(changed[i].size()))] = bytes[int(random() % uint(bytes.size()))];
            writeText(names[i], changed[i]);
        }
        AppConfig::resetToStartValues();
        AppConfig::readConfig(path(names[0]));
        AppConfig::readTestConfig(path(names[1]));
        AppConfig::readPrinterConfig(path(names[2]));
        log.clear();
        const bool written[3] = {AppConfig::writeConfig(path(names[0])), AppConfig::writeTestConfig(path(names[1])),
                                 AppConfig::writePrinterConfig(path(names[2]))};
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(written[i]) << "round " << round << ", " << names[i] << ":\n"
                                    << changed[i].toPercentEncoding(" =[]\n").constData() << "\n"
                                    << warnings().join('\n').toStdString();
    }
}

} // namespace
