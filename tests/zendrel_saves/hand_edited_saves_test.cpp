// Settings files edited by hand, through a start of the program and its
// close: each line is read on its own, so the keys of the other lines keep
// their values, and the close writes every file.
#include "../zendrel_spine/child.h"

#include <QSettings>
#include <QTextCodec>

namespace {

struct Kept
{
    const char *file; // under config/
    const char *key;
    QVariant value; // as QSettings reads it after the close
};

struct HandEditedRow
{
    const char *name;
    QByteArray setup, testSetup, printer; // not written when empty
    QStringList loaded;                   // lines of what the start loaded
    QStringList layout;                   // lines of the label layout the start loaded
    QVector<Kept> kept;
    QVector<QPair<const char *, QByteArray>> holds; // a file under config/ and bytes it holds after the close
};

// `text` as a Windows editor saves "Unicode": UTF-16LE with its byte-order mark.
QByteArray utf16(const QString &text)
{
    return "\xFF\xFE" + QTextCodec::codecForName("UTF-16LE")->fromUnicode(text);
}

// `plans` plans of `steps` steps each, as the station writes them, with CR line ends.
QByteArray plansEndedByCr(int plans, int steps)
{
    QByteArray text = "[AutoTestPlan]\rCount=" + QByteArray::number(plans) + "\rEnable=1\rCurrentPlan=P0\r";
    for (int n = 0; n < plans; ++n) {
        text += "[Plan_" + QByteArray::number(n) + "]\rPlanName=P" + QByteArray::number(n) + "\rCount=" +
                QByteArray::number(steps) + '\r';
        for (int k = 0; k < steps; ++k)
            text += "Item_" + QByteArray::number(k) + '=' + QByteArray::number(k % 13) + "\rItemDelay_" +
                    QByteArray::number(k) + "=1\r";
    }
    return text;
}

QString planLine(int n, int steps)
{
    QString line = QStringLiteral("plan P%1").arg(n);
    for (int k = 0; k < steps; ++k)
        line += QStringLiteral(" %1/1").arg(k % 13);
    return line;
}

TEST(HandEditedSavesTest, TheKeysOfTheOtherLinesKeepTheirValuesThroughAStartAndAClose)
{
    const HandEditedRow rows[] = {
        {"CR line ends in all three files, and a CR inside a line",
         "[System]\rReconnectInterval=77\rEnableFactoryTest=1\r[Station]\rNote=keep me\ra=1\rb=2\r",
         plansEndedByCr(5, 10),
         "[Printer]\rLabelWidth=61\rCustomizeContext_1=Line 7\r",
         {"ReconnectInterval=77", planLine(0, 10), planLine(1, 10), planLine(2, 10), planLine(3, 10), planLine(4, 10)},
         {"LabelWidth=61", "CustomizeContext_1=Line 7"},
         {{"setup.ini", "System/ReconnectInterval", 77},
          {"setup.ini", "System/EnableFactoryTest", 1},
          {"setup.ini", "Station/Note", "keep me"},
          {"setup.ini", "Station/a", 1},
          {"setup.ini", "Station/b", 2},
          {"testSetup.ini", "AutoTestPlan/Count", 5},
          {"testSetup.ini", "Plan_4/Count", 10},
          {"testSetup.ini", "Plan_4/Item_9", 9},
          {"printer.ini", "Printer/LabelWidth", 61},
          {"printer.ini", "Printer/CustomizeContext_1", "Line 7"}}},
        {"a quote not closed, a final \"\\\" before a group, a quote in a group line",
         "[AutoExec]\nComparedVersion=\"V1.09.22\nEnableVersionCheck=1\nConfigFile=/srv/pkg\\\n[System]\n"
         "ReconnectInterval=17\nSyncSystemTime=1\n[a\"b]\nk=1\n[TestParam]\nWifiSignal=-66\n",
         {},
         {},
         {"ReconnectInterval=17"},
         {},
         {{"setup.ini", "AutoExec/ComparedVersion", "V1.09.22"},
          {"setup.ini", "AutoExec/EnableVersionCheck", 1},
          {"setup.ini", "System/ReconnectInterval", 17},
          {"setup.ini", "System/SyncSystemTime", 1},
          {"setup.ini", "a\"b/k", 1},
          {"setup.ini", "TestParam/WifiSignal", -66}}},
        {"a plan named with an inch mark",
         {},
         "[AutoTestPlan]\nCount=3\n[Plan_0]\nPlanName=Cam 12\" lens\nCount=1\nItem_0=2\nItemDelay_0=3\n"
         "[Plan_1]\nPlanName=B\nCount=1\nItem_0=4\nItemDelay_0=5\n[Plan_2]\nPlanName=C\nCount=1\nItem_0=6\n"
         "ItemDelay_0=7\n",
         {},
         {"plan Cam 12\" lens 2/3", "plan B 4/5", "plan C 6/7"},
         {},
         {{"testSetup.ini", "AutoTestPlan/Count", 3}}},
        {"\"#\" lines with \"=\" and a quote",
         "[System]\n# width=2\" label\nReconnectInterval=40\n[TestParam]\nWifiSignal=-70\n",
         {},
         "[Printer]\n# Copies=1 \"old layout\nCopies=3\nLabelWidth=62\nCustomizeContext_1=Lot 9\n",
         {"ReconnectInterval=40"},
         {"LabelWidth=62", "CustomizeContext_1=Lot 9"},
         {{"setup.ini", "System/ReconnectInterval", 40},
          {"setup.ini", "TestParam/WifiSignal", -70},
          {"printer.ini", "Printer/Copies", 3},
          {"printer.ini", "Printer/LabelWidth", 62},
          {"printer.ini", "Printer/CustomizeContext_1", "Lot 9"}}},
        {"a key beginning with \"//\" before the first group, and a group [/]",
         "//Language=en_us\n[System]\nReconnectInterval=21\n[/]\nk=1\n",
         {},
         {},
         {"ReconnectInterval=21"},
         {},
         {{"setup.ini", "System/ReconnectInterval", 21},
          // Written by the close: the station's own keys are there.
          {"setup.ini", "System/Language", "zh_cn"}}},
        {"a UTF-16 file",
         utf16(QStringLiteral("[System]\r\nReconnectInterval=11\r\n[TestParam]\r\nWifiSignal=-61\r\n[Station]\r\n"
                              "Note=keep me\r\n")),
         {},
         {},
         {"ReconnectInterval=11"},
         {},
         {{"setup.ini", "System/ReconnectInterval", 11},
          {"setup.ini", "TestParam/WifiSignal", -61},
          {"setup.ini", "Station/Note", "keep me"}}},
        {"a key ending in \"/\", a group read as general, a NaN float, unquoted commas, Latin-1 bytes",
         "[System]\nReconnectInterval=23\n[Station]\nNote/=keep\nf=@Variant(\\0\\0\\0\\x87\\x7f\\xc0\\0\\0)\n"
         "Latin=caf\xE9\n[%general]\nNote=keep\n[AutoExec]\nComparedVersion=V1.09, beta\n",
         "[AutoTestPlan]\nCount=1\n[Plan_0]\nPlanName=Front, 4 mm\nCount=1\nItem_0=2\nItemDelay_0=3\n",
         "[Printer]\nLabelWidth=63\nCustomizeContext_1=Lot \xE9\n",
         {"ReconnectInterval=23", "plan Front, 4 mm 2/3"},
         {"LabelWidth=63"},
         {{"setup.ini", "System/ReconnectInterval", 23},
          {"setup.ini", "AutoExec/ComparedVersion", "V1.09, beta"},
          {"setup.ini", "System/Language", "zh_cn"},
          {"testSetup.ini", "Plan_0/PlanName", "Front, 4 mm"},
          {"printer.ini", "Printer/LabelWidth", 63}},
         {{"setup.ini", "\nNote/=keep\n"},
          {"setup.ini", "\nf=@Variant(\\0\\0\\0\\x87\\x7f\\xc0\\0\\0)\n"},
          {"setup.ini", "\nLatin=caf\xE9\n"},
          {"setup.ini", "\n[%general]\nNote=keep\n"},
          {"printer.ini", "\nCustomizeContext_1=Lot \xE9\n"}}},
    };
    for (const HandEditedRow &row : rows) {
        SCOPED_TRACE(row.name);
        ChildFolder folder;
        const char *const names[] = {"setup.ini", "testSetup.ini", "printer.ini"};
        const QByteArray *const texts[] = {&row.setup, &row.testSetup, &row.printer};
        for (int i = 0; i < 3; ++i)
            if (!texts[i]->isEmpty())
                folder.write(QStringLiteral("config/") + names[i], *texts[i]);
        // The second start reads what the first one's close wrote.
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE(start ? "second start" : "first start");
            for (const char *name : {"loaded", "layout", "matrix", "quit"})
                QFile::remove(folder.path(name));
            Child child(folder, "run");
            ASSERT_TRUE(waitForFile(folder, "loaded")) << child.err().toStdString();
            const QStringList loaded = folder.read("loaded").split('\n', Qt::SkipEmptyParts);
            for (const QString &line : row.loaded)
                EXPECT_TRUE(loaded.contains(line)) << line.toStdString() << " not in:\n" << loaded.join('\n').toStdString();
            const QStringList layout = folder.read("layout").split('\n', Qt::SkipEmptyParts);
            for (const QString &line : row.layout)
                EXPECT_TRUE(layout.contains(line)) << line.toStdString() << " not in:\n" << layout.join('\n').toStdString();
            quit(folder, 0);
            ASSERT_TRUE(child.finished());
            EXPECT_EQ(child.process.exitCode(), 0);
        }
        const QStringList warnings = folder.read("log/testlog").split('\n').filter("[Warning]");
        EXPECT_TRUE(warnings.filter("settings not written").isEmpty()) << warnings.join('\n').toStdString();
        for (const Kept &k : row.kept) {
            QSettings file(folder.path(QStringLiteral("config/") + k.file), QSettings::IniFormat);
            file.setIniCodec("utf-8");
            EXPECT_EQ(file.value(k.key).toString(), k.value.toString()) << k.file << " " << k.key;
        }
        for (const auto &h : row.holds) {
            QFile file(folder.path(QStringLiteral("config/") + h.first));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            EXPECT_TRUE(bytes.contains(h.second)) << h.first << " holds:\n" << bytes.toStdString();
        }
    }
}

} // namespace
