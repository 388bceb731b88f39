// A save changes only the lines of the keys the station sets to another
// value: every other line stays where it is, byte for byte, whatever the
// library would make of it, so no content of a file makes it unwritable;
// what the station reads is what the library reads of the whole file. A
// UTF-16 file is read as the text it is.
#include "AppConfigFile.h"
#include "config_fixture.h"
#include "zd_ini_lines.h"

#include <QRegularExpression>
#include <QTextCodec>

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

struct SavedRow
{
    const char *name;
    QByteArray text;         // setup.ini
    int reconnect;           // ReconnectInterval as read
    const char *language;    // Language as read
    const char *compared;    // ComparedVersion as read
    QVector<int> reconnects; // the lines ReconnectInterval is read from, the last one winning
};

// `text` with its line `number` replaced by `line` (keeping its line end) and the lines of `gone` removed.
QByteArray withLines(const QByteArray &text, int number, const QByteArray &line, const QVector<int> &gone)
{
    QByteArray out;
    const QList<QByteArray> lines = linesOf(text);
    for (int i = 0; i < lines.size(); ++i) {
        if (i + 1 == number)
            out += line + lines[i].mid(lines[i].trimmed().size());
        else if (!gone.contains(i + 1))
            out += lines[i];
    }
    return out;
}

// Shapes a person or a script leaves: each line the station does not set
// stands through every save, and a save with no change leaves the file as it was.
TEST_F(ConfigTest, ASaveChangesOnlyTheLinesOfTheKeysTheStationSets)
{
    const SavedRow rows[] = {
        {"a value that is not UTF-8 before a plain line of the key",
         "[AutoExec]\nComparedVersion=V1.09\xE9\nComparedVersion=V1.10\n[System]\nReconnectInterval=40\n", 40, "zh_cn",
         "V1.10", {5}},
        {"a plain line before one that is not UTF-8",
         "[AutoExec]\nComparedVersion=V1.10\nComparedVersion=V1.09\xE9\n[System]\nReconnectInterval=40\n", 40, "zh_cn",
         "V1.09\uFFFD", {5}},
        {"an odd form before a plain line", "[System]\nReconnectInterval=@Invalid(x)\nReconnectInterval=5\n", 5, "zh_cn",
         "V1.09.22", {2, 3}},
        {"twins spelled K and K\\\\, one not UTF-8", "[System]\nReconnectInterval=40\n[Notes]\nK=caf\xE9\nK\\\\=0\n", 40,
         "zh_cn", "V1.09.22", {2}},
        {"twins spelled K and \\K", "[System]\nReconnectInterval=40\n\\ReconnectInterval=7\nReconnectInterval\\=8\n", 40,
         "zh_cn", "V1.09.22", {2}},
        {"a NUL value", "[System]\nReconnectInterval=40\n[Notes]\nK=\\0\nL=a\\0b\n", 40, "zh_cn", "V1.09.22", {2}},
        {"a group [System/] after [System]", "[System]\nReconnectInterval=5\nLanguage=en_us\n[System/]\nA=1\n", 5,
         "en_us", "V1.09.22", {2}},
        {"groups [System\\] and [System/A] before [System]",
         "[System\\]\nReconnectInterval=6\n[System/A]\nB=1\n[System]\nReconnectInterval=5\nLanguage=en_us\n", 5, "en_us",
         "V1.09.22", {6}},
        {"a key ending in \"/\" and a key beginning with one",
         "[System]\nReconnectInterval/=7\n/ReconnectInterval=8\nReconnectInterval%2F=9\n", 30, "zh_cn", "V1.09.22", {}},
        {"comments and lines the station does not read",
         "# saved by hand\n[System]\n; the line's interval\nReconnectInterval=40\nstray words\n#Language=en_us\n", 40,
         "zh_cn", "V1.09.22", {4}},
        {"a group the library reads as general, and one without a name",
         "[%general]\nNote=keep\n[]\nx=1\n[System]\nReconnectInterval=40\n", 40, "zh_cn", "V1.09.22", {6}},
        {"CRLF, a byte-order mark and no line end at the end",
         "\xEF\xBB\xBF[System]\r\nReconnectInterval=40\r\n[Notes]\r\nK=1", 40, "zh_cn", "V1.09.22", {2}},
    };
    for (const SavedRow &row : rows) {
        SCOPED_TRACE(row.name);
        log.clear();
        AppConfig::resetToStartValues();
        writeText("setup.ini", row.text);
        AppConfig::readConfig(path("setup.ini"));
        EXPECT_EQ(AppConfig::ReconnectInterval, row.reconnect);
        EXPECT_EQ(AppConfig::Language, QByteArray(row.language) == "en_us" ? 1 : 0);
        EXPECT_EQ(AppConfig::ComparedVersion, QString::fromUtf8(row.compared));

        // The first save adds the keys the file lacks; every line stands.
        ASSERT_TRUE(AppConfig::writeConfig(path("setup.ini"))) << warnings().join('\n').toStdString();
        const QByteArray first = fileBytes(path("setup.ini"));
        EXPECT_EQ(lineNotKept(row.text, first), QByteArray()) << first.toStdString();
        AppConfig::resetToStartValues();
        AppConfig::readConfig(path("setup.ini"));
        EXPECT_EQ(AppConfig::ReconnectInterval, row.reconnect);
        EXPECT_EQ(AppConfig::ComparedVersion, QString::fromUtf8(row.compared));
        // A save with no change leaves the file as it was.
        ASSERT_TRUE(AppConfig::writeConfig(path("setup.ini"))) << warnings().join('\n').toStdString();
        EXPECT_TRUE(fileBytes(path("setup.ini")) == first) << fileBytes(path("setup.ini")).toStdString();

        // A change takes the place of the last line the value was read from,
        // the key's other lines go, and every other line stands.
        writeText("setup.ini", row.text);
        AppConfig::readConfig(path("setup.ini"));
        AppConfig::ReconnectInterval = 41;
        ASSERT_TRUE(AppConfig::writeConfig(path("setup.ini"))) << warnings().join('\n').toStdString();
        const QByteArray changed = fileBytes(path("setup.ini"));
        const QByteArray expected = row.reconnects.isEmpty()
                                        ? row.text
                                        : withLines(row.text, row.reconnects.last(), "ReconnectInterval=41", row.reconnects);
        EXPECT_EQ(lineNotKept(expected, changed), QByteArray()) << changed.toStdString();
        EXPECT_EQ(stored("setup.ini", "System/ReconnectInterval").toInt(), 41);
        EXPECT_EQ(changed.count("ReconnectInterval=41"), 1);
    }
}

// A key the file lacks goes after the last key of the last group it is read
// in, not into a new group at the end; only a file without that group gets one.
TEST_F(ConfigTest, ANewKeyGoesAfterTheLastKeyOfItsGroup)
{
    const struct
    {
        const char *name;
        QByteArray text, saved;
    } rows[] = {
        {"its group first", "[A]\nk=1\n\n[B]\nx=1\n", "[A]\nk=1\nnew=2\n\n[B]\nx=1\n"},
        {"its group twice", "[A]\nk=1\n[B]\nx=1\n[A]\nm=2\n; end of A\n[C]\n",
         "[A]\nk=1\n[B]\nx=1\n[A]\nm=2\nnew=2\n; end of A\n[C]\n"},
        {"its group without keys", "[A]\n; none yet\n[B]\nx=1\n", "[A]\nnew=2\n; none yet\n[B]\nx=1\n"},
        {"no such group", "[B]\nx=1\n", "[B]\nx=1\n\n[A]\nnew=2\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        writeText("lines.ini", row.text);
        IniWrite file(path("lines.ini"));
        file.ini().setValue(QStringLiteral("A/new"), 2);
        ASSERT_TRUE(file.commit()) << warnings().join('\n').toStdString();
        EXPECT_EQ(fileBytes(path("lines.ini")), row.saved);
    }
}

// A key removed by name goes with its lines, and only it; one removed and
// then set again by the same writer is written with the value set.
TEST_F(ConfigTest, ARemovedKeyGoesUnlessItIsSetAgain)
{
    const QString x = QStringLiteral("A/x");
    const struct
    {
        const char *name;
        QByteArray text;
        std::function<void(IniWrite &)> change;
        QByteArray saved;
    } rows[] = {
        {"removed", "[A]\nx=1\nk=2\n", [&](IniWrite &w) { w.removeKey(x); }, "[A]\nk=2\n"},
        {"removed beside its twin", "[A]\nx=1\nx/=2\n[A/]\nx=3\n", [&](IniWrite &w) { w.removeKey(x); },
         "[A]\nx/=2\n[A/]\nx=3\n"},
        {"removed, the keys under it stay", "[A]\nx=1\n[A/x]\ny=2\n", [&](IniWrite &w) { w.removeKey(x); },
         "[A/x]\ny=2\n"},
        {"removed and set again", "[A]\nx=1\nk=2\n",
         [&](IniWrite &w) {
             w.removeKey(x);
             w.ini().setValue(x, 2);
         },
         "[A]\nx=2\nk=2\n"},
        {"removed and set again to its value", "[A]\nx=1\nk=2\n",
         [&](IniWrite &w) {
             w.removeKey(x);
             w.ini().setValue(x, 1);
         },
         "[A]\nx=1\nk=2\n"},
        {"not in the file, removed and set", "[A]\nk=2\n",
         [&](IniWrite &w) {
             w.removeKey(x);
             w.ini().setValue(x, 3);
         },
         "[A]\nk=2\nx=3\n"},
        {"set and then removed", "[A]\nx=1\nk=2\n",
         [&](IniWrite &w) {
             w.ini().setValue(x, 2);
             w.removeKey(x);
         },
         "[A]\nk=2\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        writeText("lines.ini", row.text);
        IniWrite file(path("lines.ini"));
        row.change(file);
        ASSERT_TRUE(file.commit()) << warnings().join('\n').toStdString();
        EXPECT_EQ(fileBytes(path("lines.ini")), row.saved);
    }
}

// A station's key in a line whose value is not UTF-8: the line stays while
// the station writes the value it read, and takes the new value in its place.
TEST_F(ConfigTest, AStationKeyInALineNotInUtf8StaysAsWrittenUntilItsValueIsChanged)
{
    const QByteArray line = "ComparedVersion=V1.09\xE9";
    writeText("setup.ini", "[AutoExec]\n" + line + "\n[System]\nReconnectInterval=40\n");
    AppConfig::readConfig(path("setup.ini"));
    ASSERT_TRUE(AppConfig::writeConfig(path("setup.ini"))) << warnings().join('\n').toStdString();
    EXPECT_TRUE(fileBytes(path("setup.ini")).startsWith("[AutoExec]\n" + line + "\n")) << readText("setup.ini").toStdString();
    AppConfig::ComparedVersion = QStringLiteral("V2.00");
    ASSERT_TRUE(AppConfig::writeConfig(path("setup.ini"))) << warnings().join('\n').toStdString();
    EXPECT_TRUE(fileBytes(path("setup.ini")).startsWith("[AutoExec]\nComparedVersion=V2.00\n"))
        << readText("setup.ini").toStdString();
    EXPECT_EQ(stored("setup.ini", "AutoExec/ComparedVersion").toString(), QStringLiteral("V2.00"));
}

// Plans keep their groups through saves, whatever order the hash gives them
// in; a deleted plan's group goes, and the plans after it move up.
TEST_F(ConfigTest, PlansKeepTheirGroupsAndADeletedPlanLosesItsLines)
{
    QByteArray text = "[AutoTestPlan]\nCount=6\nCurrentPlan=P3\n";
    for (int n = 0; n < 6; ++n)
        text += "[Plan_" + QByteArray::number(n) + "]\nPlanName=" + (n == 4 ? QByteArray("Caf\xE9") : "P" + QByteArray::number(n)) +
                "\nCount=1\nItem_0=" + QByteArray::number(n) + "\nItemDelay_0=2\n";
    writeText("testSetup.ini", text);
    QSet<QString> orders;
    for (int save = 0; save < 8; ++save) {
        AppConfig::resetToStartValues();
        AppConfig::readTestConfig(path("testSetup.ini"));
        ASSERT_EQ(AppConfig::AutoTestPlans.size(), 6);
        // A hash of another size gives the plans in another order, as another run's seed does.
        QHash<QString, QVector<AutoTestItem>> reordered;
        reordered.reserve(8 << save);
        for (auto it = AppConfig::AutoTestPlans.constBegin(); it != AppConfig::AutoTestPlans.constEnd(); ++it)
            reordered.insert(it.key(), it.value());
        AppConfig::AutoTestPlans = reordered;
        orders.insert(reordered.keys().join(','));
        ASSERT_TRUE(AppConfig::writeTestConfig(path("testSetup.ini"))) << warnings().join('\n').toStdString();
        if (save == 0)
            text = fileBytes(path("testSetup.ini"));
        ASSERT_TRUE(fileBytes(path("testSetup.ini")) == text) << "save " << save << ":\n" << readText("testSetup.ini").toStdString();
    }
    EXPECT_GT(orders.size(), 1);
    EXPECT_TRUE(text.contains("[Plan_4]\nPlanName=Caf\xE9\n"));
    AppConfig::AutoTestPlans.remove(QStringLiteral("P1"));
    ASSERT_TRUE(AppConfig::writeTestConfig(path("testSetup.ini"))) << warnings().join('\n').toStdString();
    const QByteArray saved = fileBytes(path("testSetup.ini"));
    EXPECT_FALSE(saved.contains("[Plan_5]")) << saved.toStdString();
    EXPECT_FALSE(saved.contains("P1")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("[Plan_0]\nPlanName=P0\nCount=1\nItem_0=0\n")) << saved.toStdString();
    AppConfig::resetToStartValues();
    AppConfig::readTestConfig(path("testSetup.ini"));
    EXPECT_EQ(AppConfig::AutoTestPlans.size(), 5);
    EXPECT_EQ(AppConfig::AutoTestPlans.value(QStringLiteral("P5")).value(0).item, 5);
}

// A text key whose line the library reads as a list is read as the text
// written on the line, and saved as that text.
TEST_F(ConfigTest, ATextKeyWithAnUnquotedCommaIsReadAsTheTextOnItsLine)
{
    const QByteArray setup = "[AutoExec]\nCustomFile=/srv/pkg/a,b.bin\nComparedVersion=V1 , beta\n"
                             "ConfigFile=/srv/\xEF\xB7\x90,\xEF\xB7\x90,12ab\n";
    writeText("setup.ini", setup);
    writeText("testSetup.ini", "[AutoTestPlan]\nCount=1\nCurrentPlan=Front, 4 mm\n[Plan_0]\nPlanName=Front, 4 mm\n"
                               "Count=1\nItem_0=2\nItemDelay_0=3\n");
    writeText("printer.ini", "[Printer]\nCustomizeContext_1=Lot 7, line 2\n");
    AppConfig::readConfig(path("setup.ini"));
    AppConfig::readTestConfig(path("testSetup.ini"));
    AppConfig::readPrinterConfig(path("printer.ini"));
    EXPECT_EQ(AppConfig::CustomFile, QStringLiteral("/srv/pkg/a,b.bin"));
    EXPECT_EQ(AppConfig::ComparedVersion, QStringLiteral("V1 , beta"));
    EXPECT_EQ(AppConfig::ConfigFile, QString::fromUtf8("/srv/\xEF\xB7\x90,\xEF\xB7\x90,12ab"));
    EXPECT_EQ(AppConfig::CurrentPlan, QStringLiteral("Front, 4 mm"));
    EXPECT_EQ(AppConfig::AutoTestPlans.keys(), QStringList{QStringLiteral("Front, 4 mm")});
    EXPECT_EQ(AppConfig::Printer.CustomizeContext_1, QStringLiteral("Lot 7, line 2"));
    ASSERT_TRUE(AppConfig::writeConfig(path("setup.ini")));
    ASSERT_TRUE(AppConfig::writeTestConfig(path("testSetup.ini")));
    ASSERT_TRUE(AppConfig::writePrinterConfig(path("printer.ini")));
    EXPECT_TRUE(fileBytes(path("setup.ini")).startsWith("[AutoExec]\nCustomFile=/srv/pkg/a,b.bin\nComparedVersion=V1 , beta\n"))
        << readText("setup.ini").toStdString();
    EXPECT_TRUE(fileBytes(path("testSetup.ini")).contains("\nPlanName=Front, 4 mm\n")) << readText("testSetup.ini").toStdString();
    EXPECT_TRUE(fileBytes(path("printer.ini")).contains("\nCustomizeContext_1=Lot 7, line 2\n")) << readText("printer.ini").toStdString();
    AppConfig::resetToStartValues();
    AppConfig::readConfig(path("setup.ini"));
    AppConfig::readTestConfig(path("testSetup.ini"));
    AppConfig::readPrinterConfig(path("printer.ini"));
    EXPECT_EQ(AppConfig::CustomFile, QStringLiteral("/srv/pkg/a,b.bin"));
    EXPECT_EQ(AppConfig::ConfigFile, QString::fromUtf8("/srv/\xEF\xB7\x90,\xEF\xB7\x90,12ab"));
    EXPECT_EQ(AppConfig::AutoTestPlans.keys(), QStringList{QStringLiteral("Front, 4 mm")});
    EXPECT_EQ(AppConfig::Printer.CustomizeContext_1, QStringLiteral("Lot 7, line 2"));
    // Written as read: the file as it was.
    const QByteArray once = fileBytes(path("setup.ini"));
    ASSERT_TRUE(AppConfig::writeConfig(path("setup.ini")));
    EXPECT_TRUE(fileBytes(path("setup.ini")) == once);
}

// As a Windows editor saves "Unicode": UTF-16 with its byte-order mark.
TEST_F(ConfigTest, AUtf16FileIsReadAsTheTextItIsAndSavedInUtf8)
{
    const QString text = QStringLiteral("[System]\r\nReconnectInterval=11\r\n[TestParam]\r\nWifiSignal=-61\r\n"
                                        "[Station]\r\nNote=keep me \u00e9\r\n");
    for (const char *codec : {"UTF-16LE", "UTF-16BE"}) {
        SCOPED_TRACE(codec);
        log.clear();
        AppConfig::resetToStartValues();
        const QByteArray bom = QByteArray(codec).endsWith("LE") ? "\xFF\xFE" : "\xFE\xFF";
        writeText("setup.ini", bom + QTextCodec::codecForName(codec)->fromUnicode(text));
        AppConfig::readConfig(path("setup.ini"));
        EXPECT_EQ(AppConfig::ReconnectInterval, 11);
        EXPECT_EQ(AppConfig::WifiThreshold.Signal, -61);
        ASSERT_TRUE(AppConfig::writeConfig(path("setup.ini"))) << warnings().join('\n').toStdString();
        const QByteArray saved = fileBytes(path("setup.ini"));
        EXPECT_TRUE(saved.contains("Note=keep me \xC3\xA9")) << saved.toStdString();
        EXPECT_EQ(stored("setup.ini", "TestParam/WifiSignal").toInt(), -61);
        EXPECT_EQ(warnings().filter(QStringLiteral("%1 is UTF-16 text").arg(path("setup.ini"))).size(), 1)
            << warnings().join('\n').toStdString();
    }
}

// A file whose byte-order mark says UTF-16 but whose text is not is not read,
// and never written over.
TEST_F(ConfigTest, AFileThatIsNotTheUtf16ItsMarkAnnouncesIsNotReadNorWritten)
{
    const QByteArray head("\xFF\xFE[\0S\0]\0\n\0a\0=\0", 14);
    // An odd byte at the end, and a lone surrogate.
    const QByteArray odd = head + '1';
    const QByteArray lone = head + QByteArray("\x00\xD8", 2);
    for (const QByteArray &text : {odd, lone}) {
        writeText("setup.ini", text);
        AppConfig::readConfig(path("setup.ini"));
        EXPECT_TRUE(unreadSettings().contains(AppConfig::resolvePath(path("setup.ini"))));
        EXPECT_FALSE(AppConfig::writeConfig(path("setup.ini")));
        EXPECT_TRUE(fileBytes(path("setup.ini")) == text);
    }
}

// The Warnings name at most IniText::kNamed lines of a file, then how many more.
TEST_F(ConfigTest, ASaveOfAFileWithMoreOddLinesThanTheBoundNamesTheBoundsNumberAndACount)
{
    const int odd = IniText::kNamed + 150;
    QByteArray text = "[System]\nReconnectInterval=40\n[Station]\n";
    for (int i = 0; i < odd; ++i)
        text += i % 2 ? "# a note\n" : "stray words " + QByteArray::number(i) + "\n";
    writeText("setup.ini", text);
    AppConfig::readConfig(path("setup.ini"));
    ASSERT_TRUE(AppConfig::writeConfig(path("setup.ini"))) << warnings().join('\n').toStdString();
    static const QRegularExpression named(QStringLiteral(" lines? ((?:\\d+, )*\\d+) "));
    int numbers = 0;
    for (const QString &w : warnings()) {
        const QRegularExpressionMatch m = named.match(w);
        numbers += m.hasMatch() ? m.captured(1).split(QStringLiteral(", ")).size() : 0;
    }
    EXPECT_EQ(numbers, IniText::kNamed) << warnings().join('\n').toStdString();
    EXPECT_EQ(warnings().filter(QStringLiteral("%1 150 more lines").arg(path("setup.ini"))).size(), 1)
        << warnings().join('\n').toStdString();
    EXPECT_LE(warnings().size(), 4);
}

} // namespace
