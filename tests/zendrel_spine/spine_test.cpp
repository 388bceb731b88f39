/*
 * Runs the program as a child process in a temporary folder and judges it from outside, by its
 * exit code, its stderr and the files it leaves. The usual path is to write settings into a
 * ChildFolder, start a Child, wait until "running" appears, write "quit" with a loop code, wait
 * for the end and then read the log, the settings or the dumps. The folder outlives a single
 * start, so a test that starts the program again after the first has ended removes the old
 * "running" before it waits for a new one. The tests of the installation values place a login file
 * and a deployment file beside the settings and pass their paths through the environment.
 */
#include "child.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSettings>
#include <signal.h>

namespace {

struct InstanceCase
{
    const char *language;
    const char *message;
};

// Both starts use the same folder. No "quit" exists while the second one runs, so it can only end
// in time if it gives up by itself.
TEST(SpineTest, SecondInstanceWarnsAndLeavesTheFirstRunning)
{
    const InstanceCase cases[] = {
        {"en_us", "msgbox warning: Alert: Zendrel already started!\n"},
        {"zh_cn", "msgbox warning: 警告: Zendrel 已经启动！\n"},
    };
    for (const InstanceCase &c : cases) {
        SCOPED_TRACE(c.language);
        ChildFolder folder;
        folder.write("config/setup.ini", QByteArray("[System]\nLanguage=") + c.language + "\n");
        Child first(folder, "run");
        ASSERT_TRUE(waitForFile(folder, "running"));

        Child second(folder, "run");
        ASSERT_TRUE(second.finished());
        EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.process.exitCode(), 0);
        // Compared with the whole of stderr, so a single further line from the refused start fails
        // the case.
        EXPECT_EQ(second.err(), QString::fromUtf8(c.message));

        EXPECT_EQ(first.process.state(), QProcess::Running);
        // Every start that reaches its loop appends one line with its pid, so a single newline
        // means that the second start never got that far.
        EXPECT_EQ(folder.read("running").count('\n'), 1);
        quit(folder, 0);
        ASSERT_TRUE(first.finished());
        EXPECT_EQ(first.process.exitCode(), 0);
    }
}

struct RuntimeFolderCase
{
    const char *name;
    const char *runtime; // of the second start, relative to the child's folder ("" for none)
};

// ssh, cron and su start the program with another runtime folder or none.
TEST(SpineTest, ASecondStartFromAnotherEnvironmentIsRefusedAsWell)
{
    const RuntimeFolderCase cases[] = {
        {"another runtime folder", "run2"},
        {"no runtime folder", ""},
    };
    for (const RuntimeFolderCase &c : cases) {
        SCOPED_TRACE(c.name);
        ChildFolder folder;
        folder.write("config/setup.ini", "[System]\nLanguage=en_us\n");
        // ChildFolder makes only tmp and run, so the second runtime folder has to be made here.
        ASSERT_TRUE(QDir().mkpath(folder.path("run2")));
        Child first(folder, "run");
        ASSERT_TRUE(waitForFile(folder, "running"));

        // Extra entries are applied after Child's own values, so this one replaces XDG_RUNTIME_DIR
        // for the second start alone. With an empty name the entry ends at the equals sign: the
        // variable is then set but empty, not removed.
        Child second(folder, "run", {"XDG_RUNTIME_DIR=" + (*c.runtime ? folder.path(c.runtime) : QString())});
        ASSERT_TRUE(second.finished());
        EXPECT_EQ(second.process.exitCode(), 0);
        // Only looked for within stderr, unlike the exact comparison in the test above: other
        // lines may stand beside the warning here.
        EXPECT_TRUE(second.err().contains("msgbox warning: Alert: Zendrel already started!\n"));
        EXPECT_EQ(first.process.state(), QProcess::Running);
        EXPECT_EQ(folder.read("running").count('\n'), 1);
        quit(folder, 0);
        ASSERT_TRUE(first.finished());
    }
}

TEST(SpineTest, WhatCutOffSavesLeftInConfigIsGoneAfterAStart)
{
    ChildFolder folder;
    // No process has this id: it is above the kernel's highest.
    const QStringList leftovers = {"config/setup.ini.2147483646-1.new", "config/setup.ini.2147483646-1.new.lock",
                                   "config/testSetup.ini.2147483646-4.new.x9Yz1Q",
                                   "config/printer.ini.2147483646-2.new"};
    // Each of these shares just a part of the leftover names: one starts like them, the other ends
    // like them. A clean-up that matched only the setup.ini prefix or only the .new ending would
    // delete one of them and fail.
    const QStringList kept = {"config/setup.ini.bak", "config/notes.new"};
    for (const QString &name : leftovers + kept)
        folder.write(name, "x");
    Child child(folder, "run");
    ASSERT_TRUE(waitForFile(folder, "running"));
    // Checked while the child is still running: the leftovers must be gone by the time the loop
    // starts, not only after a proper shutdown.
    for (const QString &name : leftovers)
        EXPECT_FALSE(folder.exists(name)) << name.toStdString();
    for (const QString &name : kept)
        EXPECT_TRUE(folder.exists(name)) << name.toStdString();
    quit(folder, 0);
    ASSERT_TRUE(child.finished());
}

// A process ended by SIGKILL runs no clean-up of its own, so whatever lock it held has to vanish
// with it for the next start to succeed.
TEST(SpineTest, StartSucceedsAfterTheFirstInstanceWasKilled)
{
    ChildFolder folder;
    {
        Child first(folder, "run");
        ASSERT_TRUE(waitForFile(folder, "running"));
        ::kill(pid_t(first.process.processId()), SIGKILL);
        // Waits until the killed process is really gone, so that the next start does not meet one
        // that is still dying.
        ASSERT_TRUE(first.finished());
    }
    // The killed run left this file behind. If it stayed, the wait below would return at once,
    // before the next start had shown anything.
    QFile::remove(folder.path("running"));
    Child next(folder, "run");
    ASSERT_TRUE(waitForFile(folder, "running"));
    quit(folder, 0);
    ASSERT_TRUE(next.finished());
    EXPECT_EQ(next.process.exitCode(), 0);
    EXPECT_FALSE(next.err().contains("already started"));
}

struct RestartCase
{
    // Goes into "quit" and becomes the return value of the event loop, which is not the exit code
    // of the process.
    int loopCode;
    // The whole text of starter.log. Empty also stands for a file that was never written, since
    // ChildFolder::read returns an empty string when it cannot open one.
    const char *starterLog;
};

// The child's restart hook starts nothing: it tries the instance lock and appends one line with
// the result. The single line "lock=free" therefore shows both that the restart was asked for once
// and that the lock had been given up before. The neighbours 772 and 774 catch a comparison that
// accepts a range.
TEST(SpineTest, OnlyLoopCode773StartsTheProgramAgainOnceTheLockIsFree)
{
    const RestartCase cases[] = {{773, "lock=free\n"}, {0, ""}, {1, ""}, {772, ""}, {774, ""}};
    for (const RestartCase &c : cases) {
        SCOPED_TRACE(c.loopCode);
        ChildFolder folder;
        Child child(folder, "run");
        ASSERT_TRUE(waitForFile(folder, "running"));
        quit(folder, c.loopCode);
        ASSERT_TRUE(child.finished());
        EXPECT_EQ(child.process.exitStatus(), QProcess::NormalExit);
        // The loop code must not leak into the exit code. An exit code keeps only the low 8 bits,
        // so 773 passed on would show up here as 5, and loop code 1 as 1.
        EXPECT_EQ(child.process.exitCode(), 0);
        EXPECT_EQ(folder.read("starter.log"), QLatin1String(c.starterLog));
        EXPECT_TRUE(folder.exists("sdk-released"));
    }
}

// In this mode the child writes to address 0 while its window is being made, before the loop runs.
// There is thus no "running" to wait for, and no "quit" is needed.
TEST(SpineTest, CrashLeavesOneDumpNamedByLocalTime)
{
    ChildFolder folder;
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
    Child child(folder, "crash");
    ASSERT_TRUE(child.finished());
    const QDateTime after = QDateTime::currentDateTime().addMSecs(1000);
    // 128 plus the signal number, the convention of shells for a death by signal: 128 + 11 = 139.
    EXPECT_EQ(child.process.exitCode(), 128 + SIGSEGV);
    EXPECT_TRUE(child.err().contains("(apiit) generate crash dmp\n"));

    const QStringList dumps = QDir(folder.path("crashdir")).entryList(QDir::Files);
    ASSERT_EQ(dumps.size(), 1) << dumps.join(' ').toStdString();
    // The quotes keep .dmp as plain text; without them its d and m would be read as day and month
    // fields. The parsed time counts as local time, like before and after, so a name made from UTC
    // would miss the bounds wherever the two differ.
    const QDateTime named = QDateTime::fromString(dumps[0], QStringLiteral("yyyy-MM-dd-HH-mm-ss'.dmp'"));
    ASSERT_TRUE(named.isValid()) << dumps[0].toStdString();
    // The name holds whole seconds, so the lower bound is rounded down to one as well. If the test
    // begins at 12:00:06.700, before is 12:00:05.700 and the bound 12:00:05.000; a crash at
    // 12:00:06.900 is named 12-00-06 and lies within it.
    EXPECT_GE(named, before.addMSecs(-before.time().msec()));
    EXPECT_LE(named, after);

    const QString dump = folder.read("crashdir/" + dumps[0]);
    EXPECT_TRUE(dump.startsWith("(apiit) generate crash dmp\nsignal 11 (SIGSEGV)\naddress 0x0\n")) << dump.toStdString();
    // Takes everything after the heading, one frame a line. If the heading is missing, the section
    // is empty and the count is 0, so the check below fails for that too.
    const QStringList frames = dump.section("backtrace:\n", 1).split('\n', Qt::SkipEmptyParts);
    EXPECT_GE(frames.size(), 3) << dump.toStdString();
    EXPECT_TRUE(dump.contains("spine_child") || dump.contains("zendrel")) << dump.toStdString();
    EXPECT_EQ(QFile(folder.path("crashdir/" + dumps[0])).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther),
              0);
}

// A signal handler cannot run on a stack that is used up; it needs an alternate one. Such a stack
// belongs to a single thread, so one set up for the main thread alone would not let the handler
// run on this worker.
TEST(SpineTest, AStackOverflowOnAWorkerThreadLeavesADump)
{
    ChildFolder folder;
    Child child(folder, "overflow");
    // The id has to be read while QProcess holds the process as running: before the start and
    // after the end processId() gives 0.
    ASSERT_TRUE(child.process.waitForStarted());
    const QString mainThread = QString::number(child.process.processId()); // the main thread's id is the pid
    ASSERT_TRUE(child.finished());
    // NormalExit together with 139 means that the process ended itself with that code after the
    // fault. Death by the signal itself would be reported as CrashExit.
    EXPECT_EQ(child.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.process.exitCode(), 128 + SIGSEGV) << child.err().toStdString();
    const QStringList dumps = QDir(folder.path("crashdir")).entryList(QDir::Files);
    ASSERT_EQ(dumps.size(), 1) << child.err().toStdString();
    const QString dump = folder.read("crashdir/" + dumps[0]);
    EXPECT_TRUE(dump.startsWith("(apiit) generate crash dmp\nsignal 11 (SIGSEGV)\n")) << dump.toStdString();
    const QRegularExpressionMatch thread = QRegularExpression("\nthread (\\d+)\n").match(dump);
    ASSERT_TRUE(thread.hasMatch()) << dump.toStdString();
    // The dump must name the thread that faulted. The main thread's id here would mean that the
    // crash was put down to the wrong thread.
    EXPECT_NE(thread.captured(1), mainThread) << dump.toStdString();
}

// The child puts a thread that waits on a semaphore nobody releases in place of the set-up thread,
// so its stop step runs into its time limit. The shutdown must then go on without it, but leave
// the SDK alone, as the thread still running might be using it.
TEST(SpineTest, AWorkerThatNeverEndsDoesNotHoldTheExitAndKeepsTheSdk)
{
    ChildFolder folder;
    Child child(folder, "hang");
    ASSERT_TRUE(waitForFile(folder, "running"));
    quit(folder, 0);
    // Half the default bound, yet well above the 10 s the shutdown grants the thread, so that the
    // other steps have time on a slow machine.
    ASSERT_TRUE(child.finished(60000));
    EXPECT_EQ(child.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.process.exitCode(), 0);
    const QString log = folder.read("log/testlog");
    EXPECT_TRUE(log.contains(QRegularExpression(
        "\\[Warning\\]\\[main  \\] \\(\\d+ *\\) \\(apiit\\) set-up thread still running after 10 s")))
        << log.toStdString();
    EXPECT_TRUE(log.contains("(apiit) device SDK not released: set-up thread still running")) << log.toStdString();
    EXPECT_FALSE(folder.exists("sdk-released"));
    EXPECT_TRUE(folder.exists("config/setup.ini")); // the settings were still written
}

// The toolkit's X11 platform calls exit(1) from the loop when its display
// goes; exit() would destroy the static objects under the running workers.
// Also when exit() comes once more from within that end.
TEST(SpineTest, AnExitByALibraryEndsTheStationAsItsCloseDoesFirst)
{
    // No "quit" is written: the child calls exit(1) itself right after it has appended to
    // "running". In the second mode the SDK's stop step calls exit(1) once more, in the midst of
    // the shutdown that the first call set off.
    for (const char *mode : {"exit", "exit-twice"}) {
        SCOPED_TRACE(mode);
        ChildFolder folder;
        Child child(folder, mode);
        ASSERT_TRUE(child.finished());
        const QString err = child.err();
        EXPECT_EQ(child.process.exitStatus(), QProcess::NormalExit) << err.toStdString();
        // The library's code comes through unchanged, while a loop that returns 1 ends the process
        // with 0, as the restart test expects.
        EXPECT_EQ(child.process.exitCode(), 1) << err.toStdString();
        // Also true when crashdir was never made.
        EXPECT_TRUE(QDir(folder.path("crashdir")).isEmpty()) << err.toStdString();
        EXPECT_FALSE(err.contains("Sanitizer")) << err.toStdString();
        EXPECT_TRUE(folder.exists("running"));
        // The workers were stopped up to the SDK; the settings were written
        // after it, also when the SDK's step called exit() once more.
        EXPECT_TRUE(folder.exists("sdk-released"));
        for (const char *f : {"config/setup.ini", "config/testSetup.ini", "config/printer.ini"})
            EXPECT_TRUE(folder.exists(f)) << f;
        const QString log = folder.read("log/testlog");
        // Exactly one, in "exit-twice" as well: the second exit() must not begin the shutdown
        // anew.
        EXPECT_EQ(log.count("(apiit) a library ends the process with exit()"), 1) << log.toStdString();
    }
}

TEST(SpineTest, FirstStartWithoutSettingsWritesTheThreeFilesAndTheBuildLines)
{
    ChildFolder folder;
    Child child(folder, "run");
    ASSERT_TRUE(waitForFile(folder, "running"));
    quit(folder, 0);
    ASSERT_TRUE(child.finished());
    for (const char *f : {"config/setup.ini", "config/testSetup.ini", "config/printer.ini"})
        EXPECT_TRUE(folder.exists(f)) << f;
    QSettings setup(folder.path("config/setup.ini"), QSettings::IniFormat);
    EXPECT_EQ(setup.value("System/Language").toString(), QStringLiteral("zh_cn"));
    EXPECT_EQ(setup.value("System/ConfigVersion").toInt(), 1);

    const QString log = folder.read("log/testlog");
    // These are patterns, not plain text, so the build line matches whatever date and time the
    // program was built at.
    const char *const lines[] = {"build version \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d", "factory test mode 0",
                                 "hardware accelerate 0", "auto check for update 0", "enable bc search 0"};
    for (const char *line : lines) {
        // The line start in front and the newline behind tie the pattern to a whole log line.
        // Otherwise a value such as 01 would pass for the 0 that is expected.
        const QRegularExpression re(QStringLiteral("(^|\\n)\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] "
                                                   "\\[Info \\]\\[main  \\] \\(\\d+ *\\) \\(apiit\\) %1\\n")
                                        .arg(QLatin1String(line)));
        EXPECT_TRUE(re.match(log).hasMatch()) << line << " in\n" << log.toStdString();
    }
}

// The old [AutoTest] keys come back under other names: Version as AutoExec/ComparedVersion and
// ConfigFile as AutoExec/ConfigFile. The [System] and [Printer] keys keep theirs.
TEST(SpineTest, OldFilesAreMigratedAndAKillAfterwardsLosesNothing)
{
    ChildFolder folder;
    folder.write("factoryTest.ini", "[System]\nLanguage=en_us\nReconnectInterval=12\n"
                                    "[AutoTest]\nVersion=V3.01.02\nConfigFile=/gone/a.config\n");
    folder.write("printer.ini", "[Printer]\nLabelWidth=44\n");
    {
        // Killed as soon as its loop runs, this start never gets to save at shutdown. What is
        // checked below must therefore have reached the disk during the start itself.
        Child child(folder, "run");
        ASSERT_TRUE(waitForFile(folder, "running"));
        ::kill(pid_t(child.process.processId()), SIGKILL);
        ASSERT_TRUE(child.finished());
    }
    EXPECT_FALSE(folder.exists("factoryTest.ini"));
    EXPECT_FALSE(folder.exists("printer.ini"));
    {
        // The block ends these two readers before the next start rewrites the files; the later
        // checks open the settings anew.
        QSettings setup(folder.path("config/setup.ini"), QSettings::IniFormat);
        EXPECT_EQ(setup.value("System/Language").toString(), QStringLiteral("en_us"));
        EXPECT_EQ(setup.value("System/ReconnectInterval").toInt(), 12);
        EXPECT_EQ(setup.value("AutoExec/ComparedVersion").toString(), QStringLiteral("V3.01.02"));
        EXPECT_EQ(setup.value("AutoExec/ConfigFile").toString(), QStringLiteral("/gone/a.config"));
        EXPECT_EQ(setup.value("System/AutoCheckUpgrade").toInt(), 1);
        // toInt() gives 0 for a missing key too, so this holds whether the version was stored as 0
        // or not at all.
        EXPECT_EQ(setup.value("System/ConfigVersion").toInt(), 0);
        QSettings printer(folder.path("config/printer.ini"), QSettings::IniFormat);
        EXPECT_EQ(printer.value("Printer/LabelWidth").toInt(), 44);
    }

    // The next start applies the version rule to the migrated values.
    QFile::remove(folder.path("running"));
    Child next(folder, "run");
    ASSERT_TRUE(waitForFile(folder, "running"));
    quit(folder, 0);
    ASSERT_TRUE(next.finished());
    QSettings setup(folder.path("config/setup.ini"), QSettings::IniFormat);
    // From the first start to the second ConfigVersion goes from 0 to 1 and AutoCheckUpgrade from
    // 1 to 0, while the migrated ReconnectInterval stays at 12: the rule must not reset the other
    // settings.
    EXPECT_EQ(setup.value("System/AutoCheckUpgrade").toInt(), 0);
    EXPECT_EQ(setup.value("System/ConfigVersion").toInt(), 1);
    EXPECT_EQ(setup.value("System/ReconnectInterval").toInt(), 12);
    EXPECT_EQ(setup.value("AutoExec/ConfigFile").toString(), QString()); // the package is gone
}

struct LoginFileCase
{
    const char *name;
    QFile::Permissions mode; // 0: no file
    const char *warning;     // "" when none is expected
};

// The values are searched for in the log, on stderr and in the three settings files, also when the
// login file is refused, since a message about the refusal could quote what the file holds.
TEST(SpineTest, LoginValuesNeverReachTheLogTheSettingsOrStderr)
{
    const char *const values[] = {"qwert", "482913", "Us3r!x9z", "p4ssW0rd-16chars"};
    const LoginFileCase cases[] = {
        {"owner only", QFile::ReadOwner | QFile::WriteOwner, ""},
        {"readable by others", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther, "refused"},
        {"missing", {}, "cannot open the login file"},
    };
    for (const LoginFileCase &c : cases) {
        SCOPED_TRACE(c.name);
        ChildFolder folder;
        const QString loginFile = folder.path("secret/logins.ini");
        // Without a mode nothing is written, not even the folder "secret", but the child is still
        // given the path and has to report that it cannot open it.
        if (c.mode) {
            folder.write("secret/logins.ini", QByteArray("[logins]\nDevUserName=") + values[0] + "\nDevPassword=" +
                                                  values[1] + "\nStreamProto1UserName=" + values[2] +
                                                  "\nStreamProto1Password=" + values[3] + "\n");
            QFile::setPermissions(loginFile, c.mode);
        }
        Child child(folder, "run", {"ZENDREL_LOGINS_CONF=" + loginFile});
        ASSERT_TRUE(waitForFile(folder, "running"));
        quit(folder, 0);
        ASSERT_TRUE(child.finished());
        const QString err = child.err();
        const QString log = folder.read("log/testlog");
        const QString ini = folder.read("config/setup.ini") + folder.read("config/testSetup.ini") +
                            folder.read("config/printer.ini");
        for (const char *v : values) {
            EXPECT_FALSE(log.contains(QLatin1String(v))) << v;
            EXPECT_FALSE(err.contains(QLatin1String(v))) << v;
            EXPECT_FALSE(ini.contains(QLatin1String(v))) << v;
        }
        // Keeps the lines that hold both words, so warnings about other matters do not disturb the
        // count.
        const QStringList warnings = log.split('\n').filter("[Warning]").filter("login");
        if (*c.warning) {
            ASSERT_EQ(warnings.size(), 1) << log.toStdString();
            EXPECT_TRUE(warnings[0].contains(QLatin1String(c.warning))) << warnings[0].toStdString();
            EXPECT_TRUE(warnings[0].contains(loginFile)) << warnings[0].toStdString();
        } else {
            EXPECT_TRUE(warnings.isEmpty()) << log.toStdString();
        }
    }
}

} // namespace

namespace {

// What the child finds at the path of a value file. Folder and ReadableByOthers are expected to
// give the same refusal, the text in kRefused.
enum class ValueFileState { Missing, Folder, ReadableByOthers, OwnerOnly };

struct MissingValueCase
{
    const char *name;
    bool logins; // else the deployment keys
    ValueFileState state;
    // A %2 stands for the refusal text, kRefused; the pointer to the README is appended by the
    // test.
    const char *line; // %1: the file
};

const char kLogins[] = "[logins]\nDevUserName=qwert\nDevPassword=482913\nStreamProto1UserName=Us3r\n"
                       "StreamProto1Password=p4ss\n";
const char kDeploy[] = "[deploy]\npacketKey=0f0e0d0c0b0a09080706050403020100\n"
                       "passwordKey=8899aabbccddeeff0011223344556677\npackageScrambleTable=0f1e2d3c4b5a69788796a5b4c3d2e1f0\n";
const char kRefused[] = "refused: the file must be a regular file of this user that only its owner may read (mode 0600)";

// The ASSERT macros need a function that returns void, and they leave only this one: after a
// failure here the caller carries on, with the failure recorded.
void placeValueFile(const ChildFolder &folder, const QString &name, const QByteArray &text, ValueFileState state)
{
    switch (state) {
    case ValueFileState::Missing:
        return;
    case ValueFileState::Folder:
        ASSERT_TRUE(QDir().mkpath(folder.path(name)));
        return;
    case ValueFileState::ReadableByOthers:
        folder.write(name, text);
        QFile::setPermissions(folder.path(name),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        return;
    case ValueFileState::OwnerOnly:
        folder.write(name, text);
        QFile::setPermissions(folder.path(name), QFile::ReadOwner | QFile::WriteOwner);
        return;
    }
}

struct ValueFiles
{
    // Both paths are filled in even when nothing stands at one of them, as the child must be told
    // where it should have looked.
    QString logins, deploy;
};

// The login file (logins) or the deployment configuration in `state` with
// `text`, the other one in place; the child finds them through its environment.
ValueFiles placeValueFiles(const ChildFolder &folder, bool logins, ValueFileState state, const QByteArray &text)
{
    // EXPECT instead of ASSERT, because ASSERT does not compile in a function that returns a
    // value.
    EXPECT_TRUE(QDir().mkpath(folder.path("secret")));
    // With logins true and state Missing, the first pass leaves secret/logins.ini absent and the
    // second writes kDeploy as an owner-only file. Just one of the two files is thus at fault, and
    // a test can expect a single complaint.
    for (const bool isLogins : {true, false}) {
        const QString name = isLogins ? "secret/logins.ini" : "secret/deploy.ini";
        if (isLogins == logins)
            placeValueFile(folder, name, text, state);
        else
            placeValueFile(folder, name, isLogins ? kLogins : kDeploy, ValueFileState::OwnerOnly);
    }
    return {folder.path("secret/logins.ini"), folder.path("secret/deploy.ini")};
}

} // namespace

TEST(SpineTest, MissingOrRefusedInstallationValuesAreNamedOnceInABoxAndTheLogAndTheStationStarts)
{
    // A file that cannot be read lacks every value: its line names them all.
    const MissingValueCase cases[] = {
        {"logins missing", true, ValueFileState::Missing,
         "login values [logins] DevUserName, DevPassword, StreamProto1UserName, StreamProto1Password: the whole "
         "file is unusable: cannot open the login file: No such file or directory (%1)"},
        {"logins a folder", true, ValueFileState::Folder,
         "login values [logins] DevUserName, DevPassword, StreamProto1UserName, StreamProto1Password: the whole "
         "file is unusable: %2 (%1)"},
        {"logins 0644", true, ValueFileState::ReadableByOthers,
         "login values [logins] DevUserName, DevPassword, StreamProto1UserName, StreamProto1Password: the whole "
         "file is unusable: %2 (%1)"},
        {"keys missing", false, ValueFileState::Missing,
         "deployment values \"packetKey\", \"passwordKey\", \"packageScrambleTable\": the whole file is unusable: "
         "cannot open the deployment configuration: No such file or directory (%1)"},
        {"keys a folder", false, ValueFileState::Folder,
         "deployment values \"packetKey\", \"passwordKey\", \"packageScrambleTable\": the whole file is unusable: "
         "%2 (%1)"},
        {"keys 0644", false, ValueFileState::ReadableByOthers,
         "deployment values \"packetKey\", \"passwordKey\", \"packageScrambleTable\": the whole file is unusable: "
         "%2 (%1)"},
    };
    for (const MissingValueCase &c : cases) {
        SCOPED_TRACE(c.name);
        ChildFolder folder;
        folder.write("config/setup.ini", "[System]\nLanguage=en_us\n");
        const ValueFiles files = placeValueFiles(folder, c.logins, c.state, c.logins ? kLogins : kDeploy);
        const QString logins = files.logins;
        const QString deploy = files.deploy;
        Child child(folder, "run", {"ZENDREL_LOGINS_CONF=" + logins, "ZENDREL_DEPLOY_CONF=" + deploy});
        ASSERT_TRUE(waitForFile(folder, "running")); // the station starts all the same
        quit(folder, 0);
        ASSERT_TRUE(child.finished());

        // Builds the one text that must appear in the box as well as in the log. For "logins a
        // folder", %1 becomes the path of the login file and %2 the refusal text, and the pointer
        // to the README follows.
        const QString line = QString::fromUtf8(c.line)
                                 .replace("%1", c.logins ? logins : deploy)
                                 .replace("%2", QLatin1String(kRefused)) +
                             "; see the README, \"Setting up a station\"";
        const QString err = child.err();
        // The word with its trailing space counts boxes of whatever kind, so a second one, be it a
        // warning or an error, fails the case.
        EXPECT_EQ(err.count("msgbox "), 1) << err.toStdString();
        // Titled as a warning, shown as one: the station starts all the same.
        EXPECT_TRUE(err.contains("msgbox warning: Alert: Cameras cannot be logged in to or fully set up until "
                                 "these installation values are mended:\n" +
                                 line + "\n"))
            << err.toStdString();
        const QStringList warnings = folder.read("log/testlog").split('\n').filter("[Warning]");
        ASSERT_EQ(warnings.filter("(apiit)").size(), 1) << warnings.join('\n').toStdString();
        EXPECT_TRUE(warnings.filter("(apiit)")[0].endsWith("(apiit) " + line)) << warnings.join('\n').toStdString();
        // Two of the login values and the beginnings of two keys: a key that is printed cut short
        // is still found if its beginning is there.
        for (const char *secret : {"qwert", "482913", "0f0e0d0c0b", "8899aabb"})
            EXPECT_FALSE(err.contains(secret) || folder.read("log/testlog").contains(secret)) << secret;
    }
}

// The counterpart to the test above. No language is set and the bare word "msgbox" is looked for,
// so a box in either language fails it.
TEST(SpineTest, AStationWithItsValuesInPlaceShowsNoBox)
{
    ChildFolder folder;
    folder.write("secret/logins.ini", kLogins);
    folder.write("secret/deploy.ini", kDeploy);
    for (const char *name : {"secret/logins.ini", "secret/deploy.ini"})
        QFile::setPermissions(folder.path(name), QFile::ReadOwner | QFile::WriteOwner);
    Child child(folder, "run",
                {"ZENDREL_LOGINS_CONF=" + folder.path("secret/logins.ini"),
                 "ZENDREL_DEPLOY_CONF=" + folder.path("secret/deploy.ini")});
    ASSERT_TRUE(waitForFile(folder, "running"));
    quit(folder, 0);
    ASSERT_TRUE(child.finished());
    EXPECT_FALSE(child.err().contains("msgbox")) << child.err().toStdString();
}

namespace {

struct ChineseBoxCase
{
    const char *name;
    bool logins; // the login file, else the deployment configuration
    ValueFileState state;
    // Without effect for Missing and Folder, which write no text.
    const char *text; // the file's text
    // The values the box names, one row each; all of the file's in one row
    // when the whole file is unusable.
    QStringList named;
    // When true, the box must hold one row that names every value of the file; when false, one row
    // for each entry of named, in the same order.
    bool wholeFile;
};

const QStringList kAllLogins = {"DevUserName", "DevPassword", "StreamProto1UserName", "StreamProto1Password"};
const QStringList kAllDeploy = {"packetKey", "passwordKey", "packageScrambleTable"};

// What may stay Latin in a reason: the file, the group and the key names, and
// the README and its section, which are named as they are written.
QString withoutNames(QString text, const QStringList &files)
{
    // Whole paths go first, while they are intact: a key name taken out of the middle of one would
    // leave the rest of the path behind as Latin text.
    for (const QString &f : files)
        text.remove(f);
    for (const char *name : {"[logins]", "StreamProto1UserName", "StreamProto1Password", "DevUserName", "DevPassword",
                             "packetKey", "passwordKey", "packageScrambleTable", "README", "Setting up a station"})
        text.remove(QLatin1String(name));
    return text;
}

} // namespace

// The files are broken in one place at a time, and the rows of the box are checked for their
// number, the values they name, the path and the absence of English words.
TEST(SpineTest, TheStartBoxGivesEveryMissingValuesReasonInChinese)
{
    const ChineseBoxCase cases[] = {
        {"logins missing", true, ValueFileState::Missing, "", kAllLogins, true},
        {"logins a folder", true, ValueFileState::Folder, "", kAllLogins, true},
        {"logins 0644", true, ValueFileState::ReadableByOthers, kLogins, kAllLogins, true},
        {"login key missing", true, ValueFileState::OwnerOnly,
         "[logins]\nDevPassword=482913\nStreamProto1UserName=Us3r\nStreamProto1Password=p4ss\n", {"DevUserName"}, false},
        {"three login keys missing", true, ValueFileState::OwnerOnly, "[logins]\nDevPassword=482913\n",
         {"DevUserName", "StreamProto1UserName", "StreamProto1Password"}, false},
        {"keys missing", false, ValueFileState::Missing, "", kAllDeploy, true},
        {"keys a folder", false, ValueFileState::Folder, "", kAllDeploy, true},
        {"keys 0644", false, ValueFileState::ReadableByOthers, kDeploy, kAllDeploy, true},
        {"key missing", false, ValueFileState::OwnerOnly,
         "[deploy]\npasswordKey=8899aabbccddeeff0011223344556677\npackageScrambleTable=0f1e2d3c4b5a69788796a5b4c3d2e1f0\n",
         {"packetKey"}, false},
        {"key not hexadecimal", false, ValueFileState::OwnerOnly,
         "[deploy]\npacketKey=0f0e0d0c0b0a09080706050403020zzz\npasswordKey=8899aabbccddeeff0011223344556677\n"
         "packageScrambleTable=0f1e2d3c4b5a69788796a5b4c3d2e1f0\n",
         {"packetKey"}, false},
        {"key too short", false, ValueFileState::OwnerOnly,
         "[deploy]\npacketKey=0f0e0d0c\npasswordKey=8899aabbccddeeff0011223344556677\n"
         "packageScrambleTable=0f1e2d3c4b5a69788796a5b4c3d2e1f0\n",
         {"packetKey"}, false},
        {"one key bad and two missing", false, ValueFileState::OwnerOnly, "[deploy]\npacketKey=0f0e0d0c\n",
         {"packetKey", "passwordKey", "packageScrambleTable"}, false},
    };
    for (const ChineseBoxCase &c : cases) {
        SCOPED_TRACE(c.name);
        ChildFolder folder;
        folder.write("config/setup.ini", "[System]\nLanguage=zh_cn\n");
        const ValueFiles files = placeValueFiles(folder, c.logins, c.state, c.text);
        const QString logins = files.logins;
        const QString deploy = files.deploy;
        Child child(folder, "run", {"ZENDREL_LOGINS_CONF=" + logins, "ZENDREL_DEPLOY_CONF=" + deploy});
        ASSERT_TRUE(waitForFile(folder, "running"));
        quit(folder, 0);
        ASSERT_TRUE(child.finished());

        const QString err = child.err();
        const QString head = QStringLiteral("msgbox warning: 警告: 在补齐以下安装值之前，无法登录或完整设置相机：\n");
        ASSERT_TRUE(err.contains(head)) << err.toStdString();
        // Each row of the box ends by naming the README section.
        QStringList rows;
        // Rows are taken up to the first line that does not mention the README. With three login
        // keys missing that gives three rows; the empty piece after the last newline would also
        // end the loop.
        for (const QString &line : err.mid(err.indexOf(head) + head.size()).split('\n')) {
            if (!line.contains("README"))
                break;
            rows << line;
        }
        ASSERT_FALSE(rows.isEmpty()) << err.toStdString();
        // Every value the file lacks is named: a row each, or all in the
        // one row that says the whole file is unusable.
        const QStringList all = c.logins ? kAllLogins : kAllDeploy;
        // An ASSERT, since the loop below uses the row number as an index into named.
        ASSERT_EQ(rows.size(), c.wholeFile ? 1 : c.named.size()) << rows.join('\n').toStdString();
        for (int r = 0; r < rows.size(); ++r) {
            for (const QString &value : all) {
                const bool named = c.wholeFile || value == c.named[r];
                // Checked in both directions: a row must hold its own value and none of the
                // others. By default Chinese characters do not count as word characters, so a name
                // that directly touches one still has a boundary there.
                EXPECT_EQ(QRegularExpression("\\b" + value + "\\b").match(rows[r]).hasMatch(), named)
                    << value.toStdString() << " in " << rows[r].toStdString();
            }
            EXPECT_EQ(rows[r].contains(QStringLiteral("整个文件不可用")), c.wholeFile) << rows[r].toStdString();
        }
        for (const QString &row : rows) {
            EXPECT_TRUE(row.contains(c.logins ? logins : deploy)) << row.toStdString();
            const QString rest = withoutNames(row, {logins, deploy});
            // Two Latin letters in a row count as English left untranslated. Digits and single
            // letters pass, so 0600 may stay in a reason, but the word "mode" before it may not.
            const QRegularExpressionMatch english = QRegularExpression("[A-Za-z]{2,}").match(rest);
            EXPECT_FALSE(english.hasMatch()) << row.toStdString() << "\n  holds \"" << english.captured().toStdString()
                                             << "\"";
        }
        // The log stays in English.
        const QStringList warnings = folder.read("log/testlog").split('\n').filter("[Warning]").filter("(apiit)");
        ASSERT_FALSE(warnings.isEmpty());
        // The singular is looked for because it is also part of "login values" and "deployment
        // values", so one text serves rows about one value and about several.
        EXPECT_TRUE(warnings[0].contains(c.logins ? "login value" : "deployment value")) << warnings[0].toStdString();
    }
}
