// Saved settings and plans across starts of the program: written when the
// operator confirms them, kept through a kill, and never overwritten by an
// old file at the next start.
#include "../zendrel_spine/child.h"

#include <QRegularExpression>
#include <QSettings>
#include <signal.h>

namespace {

const char kSaved[] = "ReconnectInterval=77\nplan Line A 2/9\n";

// What a start of the program loads; it ends once that is read.
QString loadedByAStart(const ChildFolder &folder)
{
    for (const char *name : {"loaded", "matrix", "layout", "quit"})
        QFile::remove(folder.path(name));
    Child child(folder, "run");
    if (!waitForFile(folder, "loaded", 60000))
        return QStringLiteral("<nothing loaded> ") + child.err();
    const QString loaded = folder.read("loaded");
    quit(folder, 0);
    return child.finished() && child.process.exitCode() == 0 ? loaded : QStringLiteral("<no clean end>");
}

QStringList warnings(const ChildFolder &folder)
{
    return folder.read("log/testlog").split('\n').filter("[Warning]");
}

TEST(SavesTest, APlanAndSettingsSavedBeforeAKillAreThereAtTheNextStart)
{
    ChildFolder folder;
    {
        Child child(folder, "save");
        ASSERT_TRUE(waitForFile(folder, "saved"));
        ::kill(pid_t(child.process.processId()), SIGKILL);
        ASSERT_TRUE(child.finished());
    }
    QSettings setup(folder.path("config/setup.ini"), QSettings::IniFormat);
    EXPECT_EQ(setup.value("System/ReconnectInterval").toInt(), 77);
    QSettings plans(folder.path("config/testSetup.ini"), QSettings::IniFormat);
    EXPECT_EQ(plans.value("Plan_0/PlanName").toString(), QStringLiteral("Line A"));
    EXPECT_EQ(loadedByAStart(folder), QLatin1String(kSaved));
}

// The program run in `mode` until it says "saved", then killed.
void killedAfter(const ChildFolder &folder, const char *mode)
{
    for (const char *name : {"saved", "quit"})
        QFile::remove(folder.path(name));
    Child child(folder, mode);
    ASSERT_TRUE(waitForFile(folder, "saved"));
    ::kill(pid_t(child.process.processId()), SIGKILL);
    ASSERT_TRUE(child.finished());
}

TEST(SavesTest, APlanDeletedBeforeAKillIsGoneAtTheNextStart)
{
    ChildFolder folder;
    killedAfter(folder, "save");
    ASSERT_EQ(loadedByAStart(folder), QLatin1String(kSaved));
    killedAfter(folder, "delete");
    QSettings plans(folder.path("config/testSetup.ini"), QSettings::IniFormat);
    EXPECT_FALSE(plans.childGroups().contains("Plan_0")) << plans.childGroups().join(' ').toStdString();
    EXPECT_EQ(loadedByAStart(folder), QStringLiteral("ReconnectInterval=77\n"));
}

TEST(SavesTest, AnAppliedTestItemRowIsKeptThroughAKill)
{
    ChildFolder folder;
    ASSERT_FALSE(loadedByAStart(folder).startsWith('<'));
    const QByteArray before = folder.read("matrix").toLatin1();
    ASSERT_EQ(before.size(), 14) << before.constData();
    killedAfter(folder, "apply");
    QSettings test(folder.path("config/testSetup.ini"), QSettings::IniFormat);
    EXPECT_NE(test.value("WLAN/LouderSpeakerTest").toBool(), before[0] == '1') << "on disk after the kill";
    QByteArray applied = before;
    applied[0] = applied[0] == '1' ? '0' : '1';
    ASSERT_FALSE(loadedByAStart(folder).startsWith('<'));
    EXPECT_EQ(folder.read("matrix").toLatin1(), applied);
}

struct DamagedCase
{
    const char *name;
    QByteArray setup;    // config/setup.ini as an editor left it
    const char *unread; // the Warning's words, "" when every line is read
    const char *kept;   // what the saved file holds as the editor left it
};

// With the old factoryTest.ini beside a damaged setup.ini, the first start
// moves its values over and removes it; what the operator saves then is what
// the second start loads.
TEST(SavesTest, ADamagedSetupTakesTheOldFileOnceAndKeepsTheSavedValue)
{
    const DamagedCase cases[] = {
        {"comment line", "# by hand\n[System]\nNote=keep\n", "line 1 could not be read", "# by hand\n[System]\n"},
        {"line without =", "[System]\nNote=keep\nstray words\n", "line 3 could not be read", "\nstray words\n"},
        {"byte-order mark", "\xEF\xBB\xBF[System]\nNote=keep\n", "", "\xEF\xBB\xBF[System]\nNote=keep\n"},
        {"CRLF", "[System]\r\nNote=keep\r\n", "", "[System]\r\nNote=keep\r\n"},
    };
    for (const DamagedCase &c : cases) {
        SCOPED_TRACE(c.name);
        ChildFolder folder;
        folder.write("config/setup.ini", c.setup);
        folder.write("factoryTest.ini", "[System]\nReconnectInterval=12\n");
        {
            Child first(folder, "save");
            ASSERT_TRUE(waitForFile(folder, "loaded"));
            EXPECT_TRUE(folder.read("loaded").startsWith("ReconnectInterval=12\n"))
                << folder.read("loaded").toStdString();
            ASSERT_TRUE(waitForFile(folder, "saved"));
            quit(folder, 0);
            ASSERT_TRUE(first.finished());
        }
        EXPECT_FALSE(folder.exists("factoryTest.ini"));
        const QString setupFile = folder.path("config/setup.ini");
        const QStringList w = warnings(folder);
        // The line stays as written, named at each save of the file (the first names it where the editor left it).
        const QStringList unread = w.filter("could not be read");
        EXPECT_EQ(unread.isEmpty(), !*c.unread) << w.join('\n').toStdString();
        if (*c.unread && !unread.isEmpty())
            EXPECT_TRUE(unread[0].contains(setupFile + " " + c.unread)) << w.join('\n').toStdString();
        QFile saved(setupFile);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        const QByteArray savedBytes = saved.readAll();
        EXPECT_TRUE(savedBytes.contains(c.kept)) << savedBytes.toStdString();
        EXPECT_TRUE(w.filter("not written").isEmpty()) << w.join('\n').toStdString();
        EXPECT_TRUE(w.filter("(apiit) kept").isEmpty()) << w.join('\n').toStdString();
        QSettings setup(setupFile, QSettings::IniFormat);
        EXPECT_EQ(setup.value("System/Note").toString(), QStringLiteral("keep"));
        EXPECT_EQ(loadedByAStart(folder), QLatin1String(kSaved));
    }
}

// The refused instance read the files before the first one saved; it must
// not write its older values over that save when its box closes.
TEST(SavesTest, ARefusedSecondInstanceLeavesWhatTheFirstSavedWhileItsBoxWasOpen)
{
    ChildFolder folder;
    Child first(folder, "asked");
    ASSERT_TRUE(waitForFile(folder, "loaded"));
    Child second(folder, "hold-box");
    ASSERT_TRUE(waitForFile(folder, "box-open"));
    folder.write("save-now", "yes");
    ASSERT_TRUE(waitForFile(folder, "saved"));
    folder.write("box-close", "yes");
    ASSERT_TRUE(second.finished());
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_TRUE(second.err().contains("msgbox warning: ")) << second.err().toStdString();
    EXPECT_EQ(first.process.state(), QProcess::Running);
    ::kill(pid_t(first.process.processId()), SIGKILL);
    ASSERT_TRUE(first.finished());
    EXPECT_EQ(loadedByAStart(folder), QLatin1String(kSaved));
}

struct EndSignalCase
{
    const char *name;
    int signal;
};

// A shutdown or logout of the station's PC, or Ctrl+C, ends it as its close
// does: a label layout only loaded is kept by the exit's write.
TEST(SavesTest, AnEndSignalKeepsALoadedLabelLayoutAsTheCloseDoes)
{
    const EndSignalCase cases[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}};
    const char kLayout[] = "LabelWidth=61\nCustomizeContext_1=Line 7\n";
    for (const EndSignalCase &c : cases) {
        SCOPED_TRACE(c.name);
        ChildFolder folder;
        folder.write("layout.ini", QByteArray("[Printer]\n") + kLayout);
        {
            Child child(folder, "load-layout");
            ASSERT_TRUE(waitForFile(folder, "saved"));
            ASSERT_NE(folder.read("layout"), QLatin1String(kLayout)); // not what the start had
            ::kill(pid_t(child.process.processId()), c.signal);
            ASSERT_TRUE(child.finished());
            EXPECT_EQ(child.process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(child.process.exitCode(), 0);
        }
        EXPECT_TRUE(folder.read("log/testlog").contains(QStringLiteral("(apsig) %1 received").arg(c.name)));
        ASSERT_FALSE(loadedByAStart(folder).startsWith('<'));
        EXPECT_EQ(folder.read("layout"), QLatin1String(kLayout));
    }
}

// The layout "unsaved" and "load-layout" load into the station.
const char kEndLayout[] = "LabelWidth=61\nCustomizeContext_1=Line 7\n";

// A shutdown while setup.ini could not be read (over the size bound): no box
// waits for a click, which an init system would not give before its kill; the
// refusal is a Warning, the other two files are written with their unsaved
// changes and setup.ini stays as it was.
TEST(SavesTest, AnEndSignalWaitsOnNoBoxAndWritesTheFilesAfterARefusedOne)
{
    ChildFolder folder;
    const QByteArray setup = "[System]\nReconnectInterval=7\n" + QByteArray(4 * 1024 * 1024, '#');
    folder.write("config/setup.ini", setup);
    folder.write("layout.ini", QByteArray("[Printer]\n") + kEndLayout);
    const QString file = QFileInfo(folder.path("config")).canonicalFilePath() + "/setup.ini";
    QString matrixBefore;
    {
        Child child(folder, "unsaved");
        ASSERT_TRUE(waitForFile(folder, "saved", 60000)) << child.err().toStdString();
        matrixBefore = folder.read("matrix");
        ::kill(pid_t(child.process.processId()), SIGTERM);
        // The end, or a box that waits for a click (the child then writes "box-open").
        QTest::qWaitFor([&] { return folder.exists("box-open") || child.process.state() == QProcess::NotRunning; },
                        240000);
        ASSERT_FALSE(folder.exists("box-open")) << "a box waits for a click";
        ASSERT_EQ(child.process.state(), QProcess::NotRunning);
        EXPECT_EQ(child.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.process.exitCode(), 0);
        // Only the start's box names the file.
        const QString err = child.err();
        EXPECT_EQ(("\n" + err).split("\nmsgbox ").mid(1).filter(file).size(), 1) << err.toStdString();
    }
    EXPECT_EQ(warnings(folder).filter("settings not written to " + file + " (it could not be read (larger than").size(), 1)
        << warnings(folder).join('\n').toStdString();
    QFile f(folder.path("config/setup.ini"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll() == setup);

    ASSERT_FALSE(loadedByAStart(folder).startsWith('<'));
    EXPECT_EQ(folder.read("layout"), QLatin1String(kEndLayout));
    const QString matrixAfter = folder.read("matrix");
    ASSERT_EQ(matrixAfter.size(), matrixBefore.size());
    EXPECT_NE(matrixAfter[0], matrixBefore[0]);
    EXPECT_EQ(matrixAfter.mid(1), matrixBefore.mid(1));
}

// A station started with SIGHUP ignored (as nohup starts it) keeps running
// through a hang-up, such as the end of the session that started it; a later
// SIGTERM still ends it as the close does.
TEST(SavesTest, AHangUpIgnoredAtStartLeavesTheStationRunning)
{
    ChildFolder folder;
    folder.write("layout.ini", QByteArray("[Printer]\n") + kEndLayout);
    {
        Child child(folder, "load-layout", {}, {"nohup"});
        ASSERT_TRUE(waitForFile(folder, "saved", 60000)) << child.err().toStdString();
        const pid_t pid = pid_t(child.process.processId());
        ::kill(pid, SIGHUP);
        ::kill(pid, SIGTERM);
        // Under sanitizers on a loaded machine the end alone can take a minute.
        ASSERT_TRUE(child.finished(240000));
        EXPECT_EQ(child.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.process.exitCode(), 0);
    }
    const QString log = folder.read("log/testlog");
    EXPECT_FALSE(log.contains("(apsig) SIGHUP received")) << log.toStdString();
    EXPECT_TRUE(log.contains("(apsig) SIGTERM received")) << log.toStdString();
    ASSERT_FALSE(loadedByAStart(folder).startsWith('<'));
    EXPECT_EQ(folder.read("layout"), QLatin1String(kEndLayout));
}

// Settings files the start could not read (each over the size bound here):
// the start names them in one box, and the plan editor's Save and Delete, the
// settings' Apply and OK, the label layout's Save and the close each refuse to
// write them, with one box naming the file; every file stays as it was.
TEST(SavesTest, FilesTheStartCouldNotReadAreNotWrittenBySavesOrTheClose)
{
    ChildFolder folder;
    const QByteArray over(4 * 1024 * 1024, '#');
    const char *const names[] = {"config/setup.ini", "config/testSetup.ini", "config/printer.ini"};
    const QByteArray texts[] = {
        "[System]\nLanguage=en_us\nReconnectInterval=7\n" + over,
        "[AutoTestPlan]\nCount=1\n[Plan_0]\nPlanName=Line A\nCount=1\nItem_0=2\nItemDelay_0=9\n" + over,
        "[Printer]\nCopies=2\n" + over,
    };
    for (int i = 0; i < 3; ++i)
        folder.write(names[i], texts[i]);
    const QString config = QFileInfo(folder.path("config")).canonicalFilePath();
    // The refused saves each mode makes: "save" the plan editor's Save and the settings' OK; "delete" finds
    // no plan in the defaults, so it saves nothing.
    const QMap<QByteArray, int> saves = {{"save", 2}, {"delete", 0}, {"apply", 1}, {"save-layout", 1}};
    for (const char *mode : {"save", "delete", "apply", "save-layout"}) {
        SCOPED_TRACE(mode);
        for (const char *name : {"saved", "loaded", "quit"})
            QFile::remove(folder.path(name));
        Child child(folder, mode);
        ASSERT_TRUE(waitForFile(folder, "saved", 60000)) << child.err().toStdString();
        EXPECT_EQ(folder.read("loaded"), QStringLiteral("ReconnectInterval=30\n"));
        quit(folder, 0);
        ASSERT_TRUE(child.finished());
        EXPECT_EQ(child.process.exitCode(), 0);
        // A box's text may run over several lines.
        const QStringList boxes = ("\n" + child.err()).split("\nmsgbox ").filter(QRegularExpression("^warning: "));
        QStringList atStart = boxes;
        for (const char *name : names) {
            const QString file = config + QStringLiteral("/") + QString(name).section('/', 1);
            atStart = atStart.filter(file + " (");
            // In the station's language ("not saved"): the file could not be read, so it is Chinese.
            EXPECT_FALSE(boxes.filter(file).filter(QString::fromUtf8("\xE6\x9C\xAA\xE4\xBF\x9D\xE5\xAD\x98")).isEmpty())
                << file.toStdString() << "\n" << boxes.join('\n').toStdString();
            // The close's box, the last, names each with its reason.
            EXPECT_TRUE(boxes.last().contains(QString::fromUtf8("%1\xEF\xBC\x9A").arg(file))) << boxes.last().toStdString();
        }
        EXPECT_EQ(atStart.size(), 1) << boxes.join('\n').toStdString();
        // One box for each refused save, between the start's and the close's.
        const int start = boxes.indexOf(atStart.value(0));
        EXPECT_EQ(boxes.size() - start - 2, saves.value(mode)) << boxes.join('\n').toStdString();
        // The plan editor's box says why its save did nothing: the file, and that it could not be read.
        if (QByteArray(mode) == "save")
            EXPECT_EQ(boxes.filter(config + QString::fromUtf8("/testSetup.ini\xEF\xBC\x9A\xE6\x97\xA0\xE6\xB3\x95\xE8\xAF\xBB\xE5\x8F\x96"))
                          .filter(QString::fromUtf8("\xE8\xAF\xA5\xE6\x96\xB9\xE6\xA1\x88")).size(),
                      1)
                << boxes.join('\n').toStdString();
        for (int i = 0; i < 3; ++i) {
            QFile f(folder.path(names[i]));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_TRUE(f.readAll() == texts[i]) << names[i];
        }
        QStringList left = QDir(folder.path("config")).entryList(QDir::Files | QDir::Hidden | QDir::System);
        left.removeAll("Global__ZENDREL.lock");
        EXPECT_EQ(left, QStringList({"printer.ini", "setup.ini", "testSetup.ini"}));
    }
}

} // namespace
