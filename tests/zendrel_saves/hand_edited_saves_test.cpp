// Settings files edited by hand, through a start of the program, its close,
// a second start and its close: the start reads what the settings library
// reads of the whole file, each line on its own; a close that changes no
// value writes every file and leaves each line standing, byte for byte, and
// the second close leaves the files as the first left them.
#include "../support/ini_lines.h"
#include "../zendrel_spine/child.h"
#include "zd_ini_read.h"

#include <QRegularExpression>
#include <QTextCodec>

namespace {

struct Kept
{
    const char *file; // under config/
    const char *key;
    QVariant value; // as the station reads it after the close
};

struct HandEditedRow
{
    const char *name;
    QByteArray setup, testSetup, printer; // not written when empty
    QStringList loaded;                   // lines of what the start loaded
    QStringList layout;                   // lines of the label layout the start loaded
    QStringList values;                   // lines of the language and compared version the start loaded
    QVector<Kept> kept;
    QSet<int> gone; // lines of the files (from 1) a close changes: those of a key it sets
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

const HandEditedRow kRows[] = {
    {"CrLineEnds",
     "[System]\rReconnectInterval=77\rEnableFactoryTest=1\r[Station]\rNote=keep me\ra=1\rb=2\r",
     plansEndedByCr(5, 10),
     "[Printer]\rLabelWidth=61\rCustomizeContext_1=Line 7\r",
     {"ReconnectInterval=77", planLine(0, 10), planLine(1, 10), planLine(2, 10), planLine(3, 10), planLine(4, 10)},
     {"LabelWidth=61", "CustomizeContext_1=Line 7"},
     {},
     {{"setup.ini", "System/EnableFactoryTest", 1},
      {"setup.ini", "Station/Note", "keep me"},
      {"testSetup.ini", "AutoTestPlan/Count", 5},
      {"testSetup.ini", "Plan_4/Item_9", 9}}},
    {"QuotesNotClosedAndAFinalBackslash",
     "[AutoExec]\nComparedVersion=\"V1.09.22\nEnableVersionCheck=1\nPackages=/srv/pkg\\\n[System]\n"
     "ReconnectInterval=17\nSyncSystemTime=1\n[a\"b]\nk=1\n[TestParam]\nWifiSignal=-66\n",
     {},
     {},
     {"ReconnectInterval=17"},
     {},
     {"ComparedVersion=V1.09.22"},
     {{"setup.ini", "AutoExec/EnableVersionCheck", 1},
      {"setup.ini", "AutoExec/Packages", "/srv/pkg\\"},
      {"setup.ini", "System/SyncSystemTime", 1},
      {"setup.ini", "a\"b/k", 1},
      {"setup.ini", "TestParam/WifiSignal", -66}}},
    {"APlanNamedWithAnInchMark",
     {},
     "[AutoTestPlan]\nCount=3\n[Plan_0]\nPlanName=Cam 12\" lens\nCount=1\nItem_0=2\nItemDelay_0=3\n"
     "[Plan_1]\nPlanName=B\nCount=1\nItem_0=4\nItemDelay_0=5\n[Plan_2]\nPlanName=C\nCount=1\nItem_0=6\n"
     "ItemDelay_0=7\n",
     {},
     {"plan Cam 12\" lens 2/3", "plan B 4/5", "plan C 6/7"},
     {},
     {},
     {{"testSetup.ini", "AutoTestPlan/Count", 3}}},
    {"CommentsAndHashLines",
     "[System]\n# width=2\" label\n; set by the line\nReconnectInterval=40\n[TestParam]\nWifiSignal=-70\n",
     {},
     "[Printer]\n# Copies=1 \"old layout\nCopies=3\nLabelWidth=62\nCustomizeContext_1=Lot 9\n",
     {"ReconnectInterval=40"},
     {"LabelWidth=62", "CustomizeContext_1=Lot 9"},
     {},
     {{"setup.ini", "TestParam/WifiSignal", -70}, {"printer.ini", "Printer/Copies", 3}}},
    {"SlashedKeysAndANamelessGroup",
     "//Language=en_us\n[System]\nReconnectInterval/=7\nReconnectInterval=21\n/ReconnectInterval=8\n[/]\nk=1\n",
     {},
     {},
     {"ReconnectInterval=21"},
     {},
     {"Language=0"},
     {}},
    {"Utf16",
     utf16(QStringLiteral("[System]\r\nReconnectInterval=11\r\n[TestParam]\r\nWifiSignal=-61\r\n[Station]\r\n"
                          "Note=keep me \u00e9\r\n")),
     {},
     {},
     {"ReconnectInterval=11"},
     {},
     {},
     {{"setup.ini", "TestParam/WifiSignal", -61}, {"setup.ini", "Station/Note", QString::fromUtf8("keep me \xC3\xA9")}}},
    {"OddFormsAndCommas",
     "[System]\nReconnectInterval=23\n[Station]\nNote/=keep\nf=@Variant(\\0\\0\\0\\x87\\x7f\\xc0\\0\\0)\n"
     "Latin=caf\xE9\n[%general]\nNote=keep\n[AutoExec]\nComparedVersion=V1.09, beta\n",
     "[AutoTestPlan]\nCount=1\n[Plan_0]\nPlanName=Front, 4 mm\nCount=1\nItem_0=2\nItemDelay_0=3\n",
     "[Printer]\nLabelWidth=63\nCustomizeContext_1=Lot \xE9\n",
     {"ReconnectInterval=23", "plan Front, 4 mm 2/3"},
     {"LabelWidth=63"},
     {"ComparedVersion=V1.09, beta"},
     {}},
    // A line the settings library cannot write back before a plain line of
    // the same key: the last line gives the value, in every file.
    {"ALineNotInUtf8BeforeAPlainLineOfItsKey",
     "[AutoExec]\nComparedVersion=V1.09\xE9\nComparedVersion=V1.10\n[System]\nReconnectInterval=@Invalid(x)\n"
     "ReconnectInterval=5\n",
     "[AutoTestPlan]\nCount=2\nCurrentPlan=P\xE9\nCurrentPlan=P1\n[Plan_0]\nPlanName=Caf\xE9\nCount=1\nItem_0=1\n"
     "ItemDelay_0=1\n[Plan_1]\nPlanName=P1\nCount=1\nItem_0=2\nItemDelay_0=3\n",
     "[Printer]\nLabelWidth=@Invalid(x)\nLabelWidth=65\nCustomizeContext_1=Lot \xE9\nCustomizeContext_1=Lot 5\n",
     {"ReconnectInterval=5", "plan P1 2/3"},
     {"LabelWidth=65", "CustomizeContext_1=Lot 5"},
     {"ComparedVersion=V1.10"},
     {{"testSetup.ini", "AutoTestPlan/CurrentPlan", "P1"}}},
    {"TwinsSpelledKAndKBackslashes",
     "[System]\nReconnectInterval=9\n[Notes]\nK=caf\xE9\nK\\\\=0\n\\K=1\nK%2F=2\n",
     {},
     {},
     {"ReconnectInterval=9"},
     {},
     {},
     {{"setup.ini", "Notes/K", QString::fromUtf8("caf\xEF\xBF\xBD")}}},
    // A group that a lookup of one value would stop at, after the group it hides.
    {"GroupsSpelledWithASlashAfterTheirOwn",
     "[System]\nReconnectInterval=5\nLanguage=en_us\n[System/]\n[AutoExec]\nComparedVersion=V2.01\n[AutoExec/A]\n",
     "[AutoTestPlan]\nCount=2\nCurrentPlan=B\n[Plan_0]\nPlanName=A\nCount=1\nItem_0=2\nItemDelay_0=3\n[Plan_1]\n"
     "PlanName=B\nCount=1\nItem_0=4\nItemDelay_0=5\n[AutoTestPlan\\]\n",
     "[Printer]\nLabelWidth=64\nCustomizeContext_1=Lot 3\n[Printer/]\n",
     {"ReconnectInterval=5", "plan A 2/3", "plan B 4/5"},
     {"LabelWidth=64", "CustomizeContext_1=Lot 3"},
     {"Language=1", "ComparedVersion=V2.01"},
     {{"testSetup.ini", "AutoTestPlan/CurrentPlan", "B"}}},
    // Escapes the library reads with a sign, in a plan's group.
    {"EscapesWithSignsInAPlansGroup",
     {},
     "[AutoTestPlan]\nCount=1\nCurrentPlan=A\n[Plan_0]\nPlanName=A\nCount=1\nItem_0=2\nItemDelay_0=3\nZoom%-10=x\n"
     "X%U-001=y\nX%-F=z\n",
     {},
     {"plan A 2/3"},
     {},
     {},
     {{"testSetup.ini", "AutoTestPlan/CurrentPlan", "A"}}},
    // A NUL in a group line, as a power loss can leave: the group is another one.
    {"ANulInAGroupLine",
     QByteArray("[General\0]\nSystem\\ReconnectInterval=9\n", 38),
     {},
     {},
     {"ReconnectInterval=30"},
     {},
     {},
     {{"setup.ini", "System/ReconnectInterval", 30}}},
    // The close sets the language, whose other line goes: the line after it,
    // which begins with the bytes of a UTF-16 byte-order mark, must not begin the file.
    {"AMarksBytesAfterALineThatGoes",
     "System\\Language=en_us\n\xFF\xFE\n[System]\nLanguage=fr\nConfigVersion=1\nReconnectInterval=12\n",
     {},
     {},
     {"ReconnectInterval=12"},
     {},
     {"Language=0"},
     {{"setup.ini", "System/Language", "zh_cn"}},
     {1, 4}},
    // Lines an administrator wrote in a plan's group, and groups named under a plan.
    {"AnAdministratorsLinesInPlanGroups",
     {},
     "[AutoTestPlan]\nCount=2\nCurrentPlan=A\n[Plan_0]\nPlanName=A\nCount=1\nItem_0=2\nItemDelay_0=3\n"
     "Note=lens 4 mm, ask the line lead before changing\n[Plan_1]\nPlanName=B\nCount=1\nItem_0=4\nItemDelay_0=5\n"
     "[Plan_1/]\nNote=slash twin\n[Plan_1\\Old]\nCount=9\n",
     {},
     {"plan A 2/3", "plan B 4/5"},
     {},
     {},
     {{"testSetup.ini", "Plan_1/Old/Count", 9}}},
    // A step past the plan's count, which the close removes, beside its twin.
    {"AStaleStepBesideItsTwin",
     {},
     "[AutoTestPlan]\nCount=1\nCurrentPlan=A\n[Plan_0]\nPlanName=A\nCount=0\nItem_0=1\nItem_0/=x\n",
     {},
     {"plan A"},
     {},
     {},
     {},
     {7}},
    // Two plans of one name: the close keeps the later one as the only plan
    // and empties the other group, beside a twin of its keys.
    {"TwoPlansOfOneNameBesideATwin",
     {},
     "[AutoTestPlan]\nCount=2\nCurrentPlan=A\n[Plan_0]\nPlanName=A\nCount=1\nItem_0=1\nItemDelay_0=2\n"
     "[Plan_1]\nPlanName=A\nCount=1\nItem_0=3\nItemDelay_0=4\n[Plan_1/]\nCount=9\n",
     {},
     {"plan A 3/4"},
     {},
     {},
     {{"testSetup.ini", "AutoTestPlan/Count", 1}},
     {2, 7, 8, 9, 10, 11, 12, 13}},
};

void PrintTo(const HandEditedRow &row, std::ostream *os)
{
    *os << row.name;
}

const char *const kNames[] = {"setup.ini", "testSetup.ini", "printer.ini"};

// The text of a file as UTF-8: a UTF-16 one (the rows' are little-endian) without its mark.
QByteArray utf8Text(const QByteArray &file)
{
    if (!file.startsWith("\xFF\xFE"))
        return file;
    return QTextCodec::codecForName("UTF-16LE")->toUnicode(file.mid(2)).toUtf8();
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void expectLines(const ChildFolder &folder, const char *file, const QStringList &lines)
{
    const QStringList have = folder.read(file).split('\n', Qt::SkipEmptyParts);
    for (const QString &line : lines)
        EXPECT_TRUE(have.contains(line)) << file << ": " << line.toStdString() << " not in:\n"
                                         << have.join('\n').toStdString();
}

// No save was refused, as the log says.
void expectNoSaveRefused(const ChildFolder &folder)
{
    const QStringList warnings = folder.read("log/testlog").split('\n').filter("[Warning]");
    EXPECT_TRUE(warnings.filter("settings not written").isEmpty()) << warnings.join('\n').toStdString();
}

// What one more start and close of the program loads ("loaded").
QString loadedAtNextStart(ChildFolder &folder)
{
    for (const char *name : {"loaded", "quit"})
        QFile::remove(folder.path(name));
    Child child(folder, "run");
    if (!waitForFile(folder, "loaded")) {
        ADD_FAILURE() << "no start: " << child.err().toStdString();
        return QString();
    }
    quit(folder, 0);
    EXPECT_TRUE(child.finished());
    return folder.read("loaded");
}

class HandEditedSavesTest : public ::testing::TestWithParam<HandEditedRow>
{
};

TEST_P(HandEditedSavesTest, EveryLineStandsThroughTwoStartsAndTwoCloses)
{
    const HandEditedRow &row = GetParam();
    ChildFolder folder;
    const QByteArray *const texts[] = {&row.setup, &row.testSetup, &row.printer};
    for (int i = 0; i < 3; ++i)
        if (!texts[i]->isEmpty())
            folder.write(QStringLiteral("config/") + kNames[i], *texts[i]);
    QByteArray afterFirst[3];
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start ? "second start" : "first start");
        for (const char *name : {"loaded", "layout", "values", "matrix", "quit"})
            QFile::remove(folder.path(name));
        Child child(folder, "run");
        ASSERT_TRUE(waitForFile(folder, "loaded")) << child.err().toStdString();
        expectLines(folder, "loaded", row.loaded);
        expectLines(folder, "layout", row.layout);
        expectLines(folder, "values", row.values);
        quit(folder, 0);
        ASSERT_TRUE(child.finished());
        EXPECT_EQ(child.process.exitCode(), 0);
        for (int i = 0; i < 3; ++i) {
            const QByteArray saved = bytesOf(folder.path(QStringLiteral("config/") + kNames[i]));
            if (start == 0) {
                // Each line as it was; a UTF-16 file in its UTF-8 form.
                EXPECT_EQ(lineNotKept(utf8Text(*texts[i]), saved, row.gone), QByteArray())
                    << kNames[i] << " holds:\n" << saved.toStdString();
                afterFirst[i] = saved;
            } else {
                EXPECT_TRUE(saved == afterFirst[i]) << kNames[i] << " changed:\n" << saved.toStdString();
            }
        }
    }
    expectNoSaveRefused(folder);
    for (const Kept &k : row.kept) {
        IniRead file(folder.path(QStringLiteral("config/") + k.file), IniRead::kMaxBytes, true);
        EXPECT_EQ(file.ini().value(k.key).toString(), k.value.toString()) << k.file << " " << k.key;
    }
}

// A plan deleted through the plan editor, its group first in the file and a
// line after it that begins with the bytes of a UTF-16 byte-order mark: the
// file is saved, still read as UTF-8, and the plan is gone at the next start.
TEST(HandEditedPlanDeleteTest, APlanDeletedBeforeALineThatBeginsWithAMarksBytes)
{
    ChildFolder folder;
    const QByteArray text = "[Plan_0]\nPlanName=A\nCount=1\nItem_0=2\nItemDelay_0=3\n\xFE\xFF note\n"
                            "[AutoTestPlan]\nCount=1\nCurrentPlan=A\n";
    folder.write(QStringLiteral("config/testSetup.ini"), text);
    {
        Child child(folder, "delete");
        ASSERT_TRUE(waitForFile(folder, "saved")) << child.err().toStdString();
        expectLines(folder, "loaded", {"plan A 2/3"});
        quit(folder, 0);
        ASSERT_TRUE(child.finished());
    }
    const QByteArray saved = bytesOf(folder.path(QStringLiteral("config/testSetup.ini")));
    EXPECT_TRUE(saved.startsWith("\n\xFE\xFF note\n")) << saved.toPercentEncoding().constData();
    EXPECT_FALSE(saved.contains("PlanName")) << saved.toPercentEncoding().constData();
    expectNoSaveRefused(folder);
    const QString loaded = loadedAtNextStart(folder);
    EXPECT_FALSE(loaded.contains("plan ")) << loaded.toStdString();
}

// A plan the operator deletes or shortens in the plan editor beside lines
// that spell the keys which go with a "/" more (a twin, in a group line or a
// key line): the file is written, the twin lines stand, and the next start
// loads the plans as the operator left them.
struct EditorRow
{
    const char *name;
    const char *mode; // of the child: "delete" or "shorten"
    QByteArray testSetup;
    QStringList loaded; // the plans the first start loads
    QByteArray twins;   // the twin lines, in their order in the file
};

const QByteArray kPlanA = "[AutoTestPlan]\nCount=1\nCurrentPlan=A\n[Plan_0]\nPlanName=A\nCount=1\nItem_0=2\nItemDelay_0=3\n";
const QByteArray kPlanB = "[AutoTestPlan]\nCount=1\nCurrentPlan=B\n[Plan_0]\nPlanName=B\nCount=2\nItem_0=4\nItemDelay_0=5\n"
                          "Item_1=6\nItemDelay_1=7\n";

const EditorRow kEditorRows[] = {
    {"ADeletedPlansGroupSpelledWithASlashAfter", "delete",
     "[AutoTestPlan]\nCount=2\nCurrentPlan=A\n[Plan_0]\nPlanName=A\nCount=1\nItem_0=2\nItemDelay_0=3\n"
     "[Plan_1]\nPlanName=B\nCount=1\nItem_0=4\nItemDelay_0=5\n[Plan_1/]\nNote=old copy\nCount=1\n",
     {"plan A 2/3", "plan B 4/5"}, "[Plan_1/]\nNote=old copy\nCount=1\n"},
    {"ANoteBesideItsTwinInTheGroupADeleteEmpties", "delete", kPlanA + "Note=night shift only\nNote/=keep\n",
     {"plan A 2/3"}, "Note/=keep\n"},
    {"AKeyWithASlashAfterItInADeletedPlansGroup", "delete", kPlanA + "Count/=x\n", {"plan A 2/3"}, "Count/=x\n"},
    {"AGroupSpelledWithASlashBefore", "delete", kPlanA + "[/Plan_0]\nCount=1\nPlanName=old\n", {"plan A 2/3"},
     "[/Plan_0]\nCount=1\nPlanName=old\n"},
    {"AKeysTwinInGeneral", "delete", "Plan_0\\\\Count=1\n" + kPlanA, {"plan A 2/3"}, "Plan_0\\\\Count=1\n"},
    {"AGroupSpelledWithTwoSlashesAfter", "delete", kPlanA + "[Plan_0//]\nCount=1\n", {"plan A 2/3"},
     "[Plan_0//]\nCount=1\n"},
    {"ARemovedStepsTwinInAGroupSpelledWithASlash", "shorten", kPlanB + "[Plan_0/]\nItem_1=9\n", {"plan B 4/5 6/7"},
     "[Plan_0/]\nItem_1=9\n"},
    {"ARemovedStepsTwinWithASlashBefore", "shorten", kPlanB + "/ItemDelay_1=8\n", {"plan B 4/5 6/7"},
     "/ItemDelay_1=8\n"},
};

void PrintTo(const EditorRow &row, std::ostream *os)
{
    *os << row.name;
}

QStringList plansLoaded(const ChildFolder &folder)
{
    QStringList plans = folder.read("loaded").split('\n', Qt::SkipEmptyParts).filter(QRegularExpression("^plan "));
    plans.sort();
    return plans;
}

class PlanEditorBesideTwinsTest : public ::testing::TestWithParam<EditorRow>
{
};

TEST_P(PlanEditorBesideTwinsTest, TheFileIsWrittenAndTheTwinsStand)
{
    const EditorRow &row = GetParam();
    ChildFolder folder;
    folder.write(QStringLiteral("config/testSetup.ini"), row.testSetup);
    {
        Child child(folder, row.mode);
        ASSERT_TRUE(waitForFile(folder, "saved")) << child.err().toStdString();
        ASSERT_EQ(plansLoaded(folder), row.loaded);
        quit(folder, 0);
        ASSERT_TRUE(child.finished());
    }
    // The plans as the operator left them: the one edited gone, or without its last step.
    const QString edited = QStringLiteral("plan ") + folder.read("edited");
    QStringList left;
    for (const QString &plan : row.loaded)
        if (plan != edited && !plan.startsWith(edited + ' '))
            left << plan;
        else if (QByteArray(row.mode) == "shorten")
            left << plan.left(plan.lastIndexOf(' '));
    const QByteArray saved = bytesOf(folder.path(QStringLiteral("config/testSetup.ini")));
    EXPECT_EQ(lineNotKept(row.twins, saved), QByteArray()) << saved.toStdString();
    expectNoSaveRefused(folder);
    loadedAtNextStart(folder);
    EXPECT_EQ(plansLoaded(folder), left);
}

INSTANTIATE_TEST_SUITE_P(Shapes, PlanEditorBesideTwinsTest, ::testing::ValuesIn(kEditorRows),
                         [](const ::testing::TestParamInfo<EditorRow> &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Shapes, HandEditedSavesTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<HandEditedRow> &info) { return std::string(info.param.name); });

} // namespace
