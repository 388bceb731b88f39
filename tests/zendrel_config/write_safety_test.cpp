// What a settings write does to the disk: a full disk keeps the old file
// whole, a link stays a link, a file the user may not write stays as it is,
// a replaced file keeps its mode and owner, and what cut-off writes left
// behind is removed.
#include "AppConfigFile.h"
#include "config_fixture.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The child's lines, or a failure with its stderr.
struct ChildRun
{
    int code = -1;
    QStringList lines;
    QString err;
};

// Runs the writing child, as nobody when this test runs as root.
ChildRun runChild(const QStringList &args, bool asNobody)
{
    QProcess p;
    QStringList all = args;
    QString program = QStringLiteral(CONFIG_WRITE_CHILD);
    if (asNobody && geteuid() == 0) {
        const struct passwd *nobody = getpwnam("nobody");
        all = QStringList{"--reuid=" + QString::number(nobody ? nobody->pw_uid : 65534),
                          "--regid=" + QString::number(nobody ? nobody->pw_gid : 65534), "--clear-groups", program} +
              args;
        program = QStringLiteral("setpriv");
    }
    p.start(program, all);
    ChildRun run;
    if (!p.waitForFinished(60000))
        return run;
    run.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

QString valueOf(const QStringList &lines, const QString &key)
{
    const QStringList found = lines.filter(QRegularExpression("^" + key + "="));
    return found.isEmpty() ? QStringLiteral("<none>") : found[0].section('=', 1);
}

TEST_F(ConfigTest, AFullDiskKeepsTheOldFileWholeAndSaysSo)
{
    // The child writes with 0 to 8 pages free on a small disk of its own.
    for (int pages = 0; pages <= 8; ++pages) {
        SCOPED_TRACE(pages);
        const QString folder = path(QString::number(pages));
        ASSERT_TRUE(QDir().mkpath(folder + "/out"));
        const ChildRun run = runChild({"full", folder, QString::number(pages)}, false);
        if (run.code == 77)
            GTEST_SKIP() << "no tmpfs in a mount namespace of the test's own: " << run.err.toStdString();
        ASSERT_EQ(run.code, 0) << run.err.toStdString() << run.lines.join('\n').toStdString();
        EXPECT_EQ(valueOf(run.lines, "left"), QString()) << run.lines.join('\n').toStdString();

        const struct { const char *name, *key; QVariant now; } files[] = {
            {"setup.ini", "setup", QVariant(2002)},
            {"testSetup.ini", "test", QVariant(6)},
        };
        for (const auto &f : files) {
            SCOPED_TRACE(f.name);
            const QString written = valueOf(run.lines, f.key);
            const QString out = folder + "/out/" + f.name;
            const QString warning =
                "(apcfg) settings not written to " + folder + "/config/" + f.name + " (disk full)";
            ASSERT_TRUE(written == "1" || written == "0") << run.lines.join('\n').toStdString();
            if (written == "1") {
                QSettings ini(out, QSettings::IniFormat);
                const QVariant now = QString(f.key) == "setup" ? ini.value("System/ReconnectInterval")
                                                               : ini.value("AutoTestPlan/Count");
                EXPECT_EQ(now.toInt(), f.now.toInt());
                EXPECT_TRUE(run.lines.filter(warning).isEmpty()) << run.lines.join('\n').toStdString();
            } else {
                EXPECT_EQ(bytesOf(out), bytesOf(out + ".before"));
                EXPECT_EQ(run.lines.filter(warning).size(), 1) << run.lines.join('\n').toStdString();
            }
            // The table holds both outcomes.
            if (pages == 0 || pages == 8) {
                EXPECT_EQ(written, pages == 0 ? "0" : "1");
            }
        }
    }
}

struct LinkCase
{
    const char *name;
    QString link;   // what config/setup.ini points at, relative to the test's folder unless absolute
    bool absolute;
    bool chain;     // through a second link
};

TEST_F(ConfigTest, ALinkedSettingsFileIsWrittenThroughAndStaysALink)
{
    const LinkCase cases[] = {
        {"relative", "../shared/setup.ini", false, false},
        {"absolute", "shared/setup.ini", true, false},
        {"chain", "../shared/via.ini", false, true},
    };
    for (const LinkCase &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(path(".")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(path("config")));
        ASSERT_TRUE(QDir().mkpath(path("shared")));
        writeText("shared/setup.ini", "[System]\nReconnectInterval=40\n[Station]\nLine=3\n");
        if (c.chain) {
            ASSERT_TRUE(QFile::link("setup.ini", path("shared/via.ini")));
        }
        ASSERT_TRUE(QFile::link(c.absolute ? path(c.link) : c.link, path("config/setup.ini")));

        AppConfig::readConfig(path("config/setup.ini"));
        EXPECT_EQ(AppConfig::ReconnectInterval, 40);
        AppConfig::ReconnectInterval = 55;
        EXPECT_TRUE(AppConfig::writeConfig(path("config/setup.ini")));

        EXPECT_TRUE(QFileInfo(path("config/setup.ini")).isSymLink());
        if (c.chain) {
            EXPECT_TRUE(QFileInfo(path("shared/via.ini")).isSymLink());
        }
        QSettings shared(path("shared/setup.ini"), QSettings::IniFormat);
        EXPECT_EQ(shared.value("System/ReconnectInterval").toInt(), 55);
        EXPECT_EQ(shared.value("Station/Line").toInt(), 3);
        EXPECT_EQ(QDir(path("config")).entryList(QDir::Files | QDir::System | QDir::Hidden),
                  QStringList{"setup.ini"});
        QStringList shares{"setup.ini"};
        if (c.chain)
            shares << "via.ini";
        EXPECT_EQ(QDir(path("shared")).entryList(QDir::Files | QDir::System | QDir::Hidden), shares);
    }
}

struct KeptCase
{
    mode_t mode;
    bool nogroup; // the file's group is another than the user's
};

TEST_F(ConfigTest, AReplacedFileKeepsItsModeAndOwner)
{
    const KeptCase cases[] = {{0640, false}, {0600, false}, {0664, false}, {0604, true}};
    const struct group *nogroup = getgrnam("nogroup");
    for (const KeptCase &c : cases) {
        SCOPED_TRACE(c.mode);
        writeText("setup.ini", "[System]\nReconnectInterval=40\n");
        struct stat before;
        ASSERT_EQ(stat(QFile::encodeName(path("setup.ini")).constData(), &before), 0);
        const gid_t group = c.nogroup && geteuid() == 0 && nogroup ? nogroup->gr_gid : before.st_gid;
        ASSERT_EQ(chown(QFile::encodeName(path("setup.ini")).constData(), before.st_uid, group), 0);
        ASSERT_EQ(chmod(QFile::encodeName(path("setup.ini")).constData(), c.mode), 0);

        AppConfig::ReconnectInterval = 56;
        EXPECT_TRUE(AppConfig::writeConfig(path("setup.ini")));
        struct stat after;
        ASSERT_EQ(stat(QFile::encodeName(path("setup.ini")).constData(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino); // replaced, not rewritten in place
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, group);
        EXPECT_EQ(stored("setup.ini", "System/ReconnectInterval").toInt(), 56);
    }
}

struct RefusedCase
{
    const char *name;
    bool asNobody;   // written by a child running as nobody (when the test runs as root)
    bool rootsFile;  // the file belongs to root
    mode_t mode;
    const char *why;
};

// Tests run as root; the rows of another user's file need it.
TEST_F(ConfigTest, AFileTheUserMayNotWriteIsNotReplaced)
{
    const RefusedCase cases[] = {
        {"0444, the user's own", true, false, 0444, "it is read-only, mode 0444"},
        {"0444 as root", false, true, 0444, "it is read-only, mode 0444"},
        {"another user's", true, true, 0666, "it belongs to another user"},
    };
    const struct passwd *nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    for (const RefusedCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (geteuid() != 0 && c.rootsFile)
            continue;
        const QString folder = path(QString::number(&c - cases));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QByteArray file = QFile::encodeName(folder + "/setup.ini");
        const QByteArray text = "[System]\nReconnectInterval=40\n";
        writeText(QString::number(&c - cases) + "/setup.ini", text);
        if (geteuid() == 0) {
            // The folder is the child's, so that only the file's own rights stand in the way.
            ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
            ASSERT_EQ(chown(QFile::encodeName(folder).constData(), nobody->pw_uid, nobody->pw_gid), 0);
            if (!c.rootsFile) {
                ASSERT_EQ(chown(file.constData(), nobody->pw_uid, nobody->pw_gid), 0);
            }
        }
        ASSERT_EQ(chmod(file.constData(), c.mode), 0);
        struct stat before;
        ASSERT_EQ(stat(file.constData(), &before), 0);

        QString result;
        QStringList lines;
        if (c.asNobody) {
            const ChildRun run = runChild({"write", folder + "/setup.ini", "77"}, true);
            ASSERT_EQ(run.code, 0) << run.err.toStdString();
            result = valueOf(run.lines, "setup");
            lines = run.lines;
        } else {
            log.clear();
            AppConfig::ReconnectInterval = 77;
            result = QString::number(AppConfig::writeConfig(folder + "/setup.ini"));
            lines = warnings();
        }
        EXPECT_EQ(result, "0");
        const QString warning = "(apcfg) settings not written to " + folder + "/setup.ini (" + c.why + ")";
        EXPECT_EQ(lines.filter(warning).size(), 1) << lines.join('\n').toStdString();
        struct stat after;
        ASSERT_EQ(stat(file.constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(bytesOf(folder + "/setup.ini"), text);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden), QStringList{"setup.ini"});
    }
}

struct MissingFolderCase
{
    const char *name;
    const char *file;
    const char *link; // what the file is a link to, or null
    const char *folder;
};

// A link into an unmounted share must not get the share's folders made.
TEST_F(ConfigTest, AMissingFolderFailsTheSaveByItsNameAndIsNotMade)
{
    const MissingFolderCase cases[] = {
        {"plain", "gone/setup.ini", nullptr, "gone"},
        {"dangling link", "config/setup.ini", "../share/mnt/setup.ini", "share/mnt"},
    };
    ASSERT_TRUE(QDir().mkpath(path("config")));
    ASSERT_TRUE(QDir().mkpath(path("share")));
    for (const MissingFolderCase &c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        if (c.link) {
            ASSERT_TRUE(QFile::link(c.link, path(c.file)));
        }
        EXPECT_FALSE(AppConfig::writeConfig(path(c.file)));
        const QString warning = "(apcfg) settings not written to " + path(c.file) + " (its folder " +
                                QDir::cleanPath(path(c.folder)) + " does not exist)";
        EXPECT_EQ(warnings().filter(warning).size(), 1) << warnings().join('\n').toStdString();
        EXPECT_FALSE(QFileInfo::exists(path(c.folder)));
    }
    EXPECT_EQ(QDir(path("share")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(ConfigTest, WhatCutOffWritesLeftIsRemovedAndNothingElse)
{
    // No process has this id (above the kernel's highest); the test's own
    // id is this process's, which has no write under way; its parent's runs.
    const QString gone = QStringLiteral("2147483646");
    const QString own = QString::number(getpid());
    const QString running = QString::number(getppid());
    const QStringList removed = {"setup.ini." + gone + "-1.new", "setup.ini." + gone + "-1.new.lock",
                                 "setup.ini." + gone + "-2.new.aB3dE9", "setup.ini." + own + "-7.new"};
    const QStringList kept = {"setup.ini",       "setup.ini.bak",  "setup.ini.new", "setup.ini." + running + "-1.new",
                              "other.ini." + gone + "-1.new", "setup.ini.1-1.new.toolong"};
    for (const QString &name : removed + kept)
        writeText(name, "x");
    removeLeftoverWrites(path("setup.ini"));
    QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden);
    QStringList expected = kept;
    left.sort();
    expected.sort();
    EXPECT_EQ(left, expected);
}

// A write that would make the file larger than a start reads keeps the old
// file, which the next start still reads.
TEST_F(ConfigTest, AWriteThatWouldPassTheReadersBoundKeepsTheFileAsItWas)
{
    const QByteArray head = "[System]\nReconnectInterval=40\n[Notes]\nText=";
    // Within the bound by less than what the station adds to the file.
    writeText("setup.ini", head + QByteArray(int(IniRead::kMaxBytes) - 100 - head.size(), 'a') + "\n");
    const QByteArray before = bytesOf(path("setup.ini"));
    AppConfig::readConfig(path("setup.ini"));
    ASSERT_EQ(AppConfig::ReconnectInterval, 40);
    AppConfig::ReconnectInterval = 77;
    EXPECT_FALSE(AppConfig::writeConfig(path("setup.ini")));
    EXPECT_TRUE(bytesOf(path("setup.ini")) == before); // not printed: 4 MiB
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"setup.ini"});
    const QString warning = "(apcfg) settings not written to " + path("setup.ini") + " (it would be larger than " +
                            QString::number(IniRead::kMaxBytes) + " bytes, more than a start reads)";
    EXPECT_EQ(warnings().filter(warning).size(), 1) << warnings().join('\n').toStdString();

    AppConfig::resetToStartValues();
    AppConfig::readConfig(path("setup.ini"));
    EXPECT_EQ(AppConfig::ReconnectInterval, 40);
    EXPECT_TRUE(unreadSettings().isEmpty());
}

} // namespace
