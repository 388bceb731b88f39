// The one-instance guard: it holds whatever is removed from the folder and
// whoever started the program before, and a refused start leaves every file
// as it was.
#include "child.h"

#include <QDirIterator>
#include <QMap>
#include <QRegularExpression>
#include <pwd.h>
#include <unistd.h>

namespace {

// Every file below `root`, one line each: its path there and its bytes.
QString filesBelow(const QString &root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        files.insert(QDir(root).relativeFilePath(path), f.open(QIODevice::ReadOnly) ? f.readAll() : "<unreadable>");
    }
    QString text;
    for (auto i = files.constBegin(); i != files.constEnd(); ++i)
        text += i.key() + ": " + QString::fromLatin1(i.value().toPercentEncoding(" =[]")) + '\n';
    return text;
}

// In either language: a start beside a removed config/ reads no language.
const QRegularExpression kRefused(
    QStringLiteral("msgbox warning: (Alert: Zendrel already started!|警告: Zendrel 已经启动！)\n"));

struct RemovalCase
{
    const char *name;
    void (*remove)(const ChildFolder &);
};

TEST(GuardTest, ASecondStartIsRefusedWhateverWasRemovedFromTheFolder)
{
    const RemovalCase cases[] = {
        {"an old lock file", [](const ChildFolder &f) { QFile::remove(f.path("config/Global__ZENDREL.lock")); }},
        {"config/", [](const ChildFolder &f) { QDir(f.path("config")).removeRecursively(); }},
        {"config/ made anew", [](const ChildFolder &f) {
             QDir(f.path("config")).removeRecursively();
             QDir().mkpath(f.path("config"));
         }},
    };
    for (const RemovalCase &c : cases) {
        SCOPED_TRACE(c.name);
        ChildFolder folder;
        folder.write("config/setup.ini", "[System]\nLanguage=en_us\n");
        // What an earlier version left: it must neither hold nor refuse.
        folder.write("config/Global__ZENDREL.lock", "");
        Child first(folder, "run");
        ASSERT_TRUE(waitForFile(folder, "running"));
        c.remove(folder);

        Child second(folder, "run");
        ASSERT_TRUE(second.finished());
        EXPECT_EQ(second.process.exitCode(), 0);
        EXPECT_TRUE(second.err().contains(kRefused)) << second.err().toStdString();
        EXPECT_EQ(first.process.state(), QProcess::Running);
        EXPECT_EQ(folder.read("running").count('\n'), 1);
        quit(folder, 0);
        ASSERT_TRUE(first.finished());
    }
}

TEST(GuardTest, ARefusedStartBesideOldSettingsFilesChangesNoByte)
{
    ChildFolder folder;
    folder.write("config/setup.ini", "[System]\nLanguage=en_us\nReconnectInterval=21\n");
    folder.write("config/testSetup.ini", "[AutoTestPlan]\nCount=0\n");
    Child first(folder, "run");
    ASSERT_TRUE(waitForFile(folder, "running"));
    // Old files a refused start would take over: into setup.ini and config/.
    folder.write("factoryTest.ini", "[System]\nLanguage=en_us\nReconnectInterval=12\n");
    folder.write("printer.ini", "[Printer]\nLabelWidth=44\n");
    const QString config = filesBelow(folder.path("config"));
    ASSERT_TRUE(config.contains("setup.ini: ")) << config.toStdString();

    Child second(folder, "run");
    ASSERT_TRUE(second.finished());
    EXPECT_TRUE(second.err().contains(kRefused)) << second.err().toStdString();
    EXPECT_EQ(filesBelow(folder.path("config")), config);
    EXPECT_EQ(folder.read("factoryTest.ini"), QLatin1String("[System]\nLanguage=en_us\nReconnectInterval=12\n"));
    EXPECT_EQ(folder.read("printer.ini"), QLatin1String("[Printer]\nLabelWidth=44\n"));
    quit(folder, 0);
    ASSERT_TRUE(first.finished());

    // The next start that runs takes them over.
    QFile::remove(folder.path("quit"));
    QFile::remove(folder.path("running"));
    Child next(folder, "run");
    ASSERT_TRUE(waitForFile(folder, "running"));
    quit(folder, 0);
    ASSERT_TRUE(next.finished());
    EXPECT_FALSE(folder.exists("factoryTest.ini"));
    EXPECT_FALSE(folder.exists("printer.ini")); // config/printer.ini, which the first wrote, is kept
    const QString setup = folder.read("config/setup.ini");
    EXPECT_TRUE(setup.contains("ReconnectInterval=12\n")) << setup.toStdString();
}

// Gives the folder, with English settings and a log folder, to nobody, as an
// operator's own station folder is; returns how to run the program as nobody,
// or nothing when the test cannot (not root, or a folder above the child's
// that others may not pass).
QStringList handToNobody(const ChildFolder &folder)
{
    const struct passwd *nobody = getpwnam("nobody");
    if (geteuid() != 0 || !nobody)
        return {};
    for (QDir d = QFileInfo(folder.dir.path()).dir(); !d.isRoot(); d.cdUp()) {
        if (!(QFileInfo(d.path()).permissions() & QFile::ExeOther))
            return {};
    }
    folder.write("config/setup.ini", "[System]\nLanguage=en_us\n");
    QDir().mkpath(folder.path("log"));
    QDirIterator it(folder.dir.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    QStringList paths = {folder.dir.path()};
    while (it.hasNext())
        paths << it.next();
    for (const QString &p : paths) {
        if (chown(QFile::encodeName(p).constData(), nobody->pw_uid, nobody->pw_gid) != 0)
            return {};
    }
    return {"setpriv", "--reuid=" + QString::number(nobody->pw_uid), "--regid=" + QString::number(nobody->pw_gid),
            "--clear-groups"};
}

TEST(GuardTest, ALockFileRootLeftDoesNotRefuseAnotherUsersStart)
{
    ChildFolder folder;
    const QStringList runner = handToNobody(folder);
    if (runner.isEmpty())
        GTEST_SKIP() << "needs root, the user nobody and a folder nobody can reach";
    // As a start as root left it: root's, only its owner may open it.
    folder.write("config/Global__ZENDREL.lock", "");
    QFile::setPermissions(folder.path("config/Global__ZENDREL.lock"), QFile::ReadOwner | QFile::WriteOwner);

    Child child(folder, "run", {}, runner);
    ASSERT_TRUE(waitForFile(folder, "running")) << child.err().toStdString();
    Child second(folder, "run", {}, runner);
    ASSERT_TRUE(second.finished());
    EXPECT_TRUE(second.err().contains(kRefused)) << second.err().toStdString();
    quit(folder, 0);
    ASSERT_TRUE(child.finished());
    EXPECT_EQ(child.process.exitCode(), 0);
    const QString err = child.err();
    EXPECT_FALSE(err.contains("already started") || err.contains("does not start")) << err.toStdString();
}

TEST(GuardTest, WithoutAnyInstanceLockTheProgramDoesNotStartAndSaysWhy)
{
    ChildFolder folder;
    const QStringList runner = handToNobody(folder);
    if (runner.isEmpty())
        GTEST_SKIP() << "needs root, the user nobody and a folder nobody can reach";
    // A program folder its user may pass but not open: no lock on it.
    ASSERT_EQ(chown(QFile::encodeName(folder.dir.path()).constData(), 0, 0), 0);
    QFile::setPermissions(folder.dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                 QFile::ExeGroup | QFile::ExeOther);

    Child child(folder, "run", {}, runner);
    ASSERT_TRUE(child.finished());
    EXPECT_EQ(child.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.process.exitCode(), 0);
    EXPECT_FALSE(folder.exists("running"));
    const QString why = folder.dir.path() + ": Permission denied";
    EXPECT_TRUE(child.err().contains("msgbox error: Alert: Zendrel does not start: it cannot take its instance lock (" +
                                     why + ").\n"))
        << child.err().toStdString();
    const QString log = folder.read("log/testlog");
    EXPECT_TRUE(log.contains(QRegularExpression("\\[Error\\s*\\]\\[main  \\] \\(\\d+ *\\) \\(apgrd\\) no instance lock "
                                                "could be taken, not starting: " +
                                                QRegularExpression::escape(why))))
        << log.toStdString();
}

} // namespace
