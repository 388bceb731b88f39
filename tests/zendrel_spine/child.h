#pragma once
// A copy of the program with stand-ins in a private folder, run as a child
// process with its own TMPDIR and XDG_RUNTIME_DIR.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

// How long a child may take to start or end before the test calls it hung.
constexpr int kChildBoundMs = 120000;

class ChildFolder
{
public:
    ChildFolder()
    {
        QDir(dir.path()).mkpath("tmp");
        QDir(dir.path()).mkpath("run");
        chmod(QFile::encodeName(path("run")).constData(), 0700);
        QFile::copy(QStringLiteral(SPINE_CHILD), program());
        QFile::setPermissions(program(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString path(const QString &name) const { return dir.filePath(name); }
    QString program() const { return path("zendrel"); }
    QString read(const QString &name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Written beside the name and renamed over it: the child, which may read
    // the file at any moment, never sees it empty or half written.
    void write(const QString &name, const QByteArray &text) const
    {
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        QSaveFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(text), text.size());
        ASSERT_TRUE(f.commit());
    }
    bool exists(const QString &name) const { return QFile::exists(path(name)); }

    QTemporaryDir dir;
};

class Child
{
public:
    // `runner`: a command the program is started through (as setpriv ...).
    Child(const ChildFolder &folder, const char *mode, const QStringList &extraEnv = {},
          const QStringList &runner = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", folder.path("tmp"));
        env.insert("XDG_RUNTIME_DIR", folder.path("run"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TORVIK_MSGBOX_TEST", "yes");
        env.insert("SPINE_MODE", mode);
        env.remove("ZENDREL_LOGINS_CONF");
        for (const QString &kv : extraEnv)
            env.insert(kv.section('=', 0, 0), kv.section('=', 1));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(folder.path("."));
        if (runner.isEmpty())
            process.start(folder.program(), QStringList());
        else
            process.start(runner[0], runner.mid(1) << folder.program());
    }
    ~Child()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // Bounds against a hang only: on a loaded machine under sanitizers a
    // start alone can take half a minute.
    bool finished(int ms = kChildBoundMs) { return process.waitForFinished(ms); }
    QString err() { return QString::fromUtf8(process.readAllStandardError()); }

    QProcess process;
};

// Ends the child's loop with `code` as its exit code.
inline void quit(const ChildFolder &folder, int code)
{
    folder.write("quit", QByteArray::number(code));
}

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

// Waits until `name` exists in the folder.
inline bool waitForFile(const ChildFolder &folder, const QString &name, int ms = kChildBoundMs)
{
    return QTest::qWaitFor([&] { return folder.exists(name); }, ms);
}
