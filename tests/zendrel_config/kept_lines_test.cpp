// Lines the settings library would write back otherwise are kept as they
// stand, so that no content of a file makes it unwritable and no line the
// operator did not touch changes; a UTF-16 file is read as the text it is.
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

struct KeptRow
{
    const char *name;
    QByteArray text; // setup.ini, after "[System]\nReconnectInterval=40\n"
    int line;        // the line named, from 1
};

TEST_F(ConfigTest, AKeyOrGroupTheLibraryWouldWriteOtherwiseIsKeptAsItStandsAndTheFileIsSaved)
{
    const KeptRow rows[] = {
        {"a key ending in \"/\"", "[Station]\nNote/=keep\n", 4},
        {"an escaped \"/\" ending a key", "[Station]\nK%2F=1\n", 4},
        {"a \"\\\\\" key outside any group", "[General]\nK\\\\=1\n", 4},
        {"a group the library reads as general", "[%general]\nNote=keep\n", 3},
        {"a group escaped otherwise", "[gen%65ral]\nNote=keep\n", 3},
        {"a NaN float as the library writes it", "[Station]\nf=@Variant(\\0\\0\\0\\x87\\x7f\\xc0\\0\\0)\n", 4},
        {"an infinite double", "[Station]\nd=@Variant(\\0\\0\\0\\x6\\xff\\xf0\\0\\0\\0\\0\\0\\0)\n", 4},
        {"a Latin-1 byte in an unknown key's value", "[Station]\nNote=caf\xE9\n", 4},
        {"a Latin-1 byte in a key", "[Station]\nCaf\xE9=1\n", 4},
    };
    for (const KeptRow &row : rows) {
        SCOPED_TRACE(row.name);
        log.clear();
        AppConfig::resetToStartValues();
        writeText("setup.ini", "[System]\nReconnectInterval=40\n" + row.text);
        AppConfig::readConfig(path("setup.ini"));
        ASSERT_EQ(AppConfig::ReconnectInterval, 40);
        for (int save = 0; save < 2; ++save) {
            AppConfig::ReconnectInterval = 41 + save;
            ASSERT_TRUE(AppConfig::writeConfig(path("setup.ini"))) << warnings().join('\n').toStdString();
        }
        const QByteArray saved = fileBytes(path("setup.ini"));
        // Byte for byte, under its group line.
        EXPECT_TRUE(saved.contains(row.text)) << saved.toStdString();
        EXPECT_EQ(stored("setup.ini", "System/ReconnectInterval").toInt(), 42);
        EXPECT_FALSE(warnings().filter(QStringLiteral("%1 line %2 ").arg(path("setup.ini")).arg(row.line)).isEmpty())
            << warnings().join('\n').toStdString();
        // The next start reads what the first one read.
        IniRead before(row.text), after(path("setup.ini"), IniRead::kMaxBytes, true);
        for (const QString &key : before.ini().allKeys())
            EXPECT_TRUE(after.ini().allKeys().contains(key)) << key.toStdString();
    }
}

// A station's key in a line kept as it stands: the line stays while the
// station writes the value it read, and gives way to a value changed.
TEST_F(ConfigTest, AStationKeyInAKeptLineStaysAsWrittenUntilItsValueIsChanged)
{
    const QByteArray line = "ComparedVersion=V1.09\xE9";
    writeText("setup.ini", "[AutoExec]\n" + line + "\n[System]\nReconnectInterval=40\n");
    AppConfig::readConfig(path("setup.ini"));
    ASSERT_TRUE(AppConfig::writeConfig(path("setup.ini"))) << warnings().join('\n').toStdString();
    EXPECT_TRUE(fileBytes(path("setup.ini")).contains("[AutoExec]\n" + line + "\n")) << readText("setup.ini").toStdString();
    AppConfig::ComparedVersion = QStringLiteral("V2.00");
    ASSERT_TRUE(AppConfig::writeConfig(path("setup.ini"))) << warnings().join('\n').toStdString();
    EXPECT_FALSE(fileBytes(path("setup.ini")).contains(line)) << readText("setup.ini").toStdString();
    EXPECT_EQ(stored("setup.ini", "AutoExec/ComparedVersion").toString(), QStringLiteral("V2.00"));
}

// A text key whose line the library reads as a list is read as the text
// written on the line, and saved as that text.
TEST_F(ConfigTest, ATextKeyWithAnUnquotedCommaIsReadAsTheTextOnItsLine)
{
    writeText("setup.ini", "[AutoExec]\nCustomFile=/srv/pkg/a,b.bin\nComparedVersion=V1 , beta\n");
    writeText("testSetup.ini", "[AutoTestPlan]\nCount=1\nCurrentPlan=Front, 4 mm\n[Plan_0]\nPlanName=Front, 4 mm\n"
                               "Count=1\nItem_0=2\nItemDelay_0=3\n");
    writeText("printer.ini", "[Printer]\nCustomizeContext_1=Lot 7, line 2\n");
    AppConfig::readConfig(path("setup.ini"));
    AppConfig::readTestConfig(path("testSetup.ini"));
    AppConfig::readPrinterConfig(path("printer.ini"));
    EXPECT_EQ(AppConfig::CustomFile, QStringLiteral("/srv/pkg/a,b.bin"));
    EXPECT_EQ(AppConfig::ComparedVersion, QStringLiteral("V1 , beta"));
    EXPECT_EQ(AppConfig::CurrentPlan, QStringLiteral("Front, 4 mm"));
    EXPECT_EQ(AppConfig::AutoTestPlans.keys(), QStringList{QStringLiteral("Front, 4 mm")});
    EXPECT_EQ(AppConfig::Printer.CustomizeContext_1, QStringLiteral("Lot 7, line 2"));
    ASSERT_TRUE(AppConfig::writeConfig(path("setup.ini")));
    ASSERT_TRUE(AppConfig::writeTestConfig(path("testSetup.ini")));
    ASSERT_TRUE(AppConfig::writePrinterConfig(path("printer.ini")));
    EXPECT_EQ(stored("setup.ini", "AutoExec/CustomFile"), QVariant(QStringLiteral("/srv/pkg/a,b.bin")));
    EXPECT_EQ(stored("testSetup.ini", "Plan_0/PlanName"), QVariant(QStringLiteral("Front, 4 mm")));
    EXPECT_EQ(stored("printer.ini", "Printer/CustomizeContext_1"), QVariant(QStringLiteral("Lot 7, line 2")));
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
        text += i % 2 ? "# a note\n" : "Note" + QByteArray::number(i) + "=caf\xE9\n";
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
