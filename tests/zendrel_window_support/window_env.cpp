/*
 * Gives the test process its own temporary folder, points the home and XDG variables at it and
 * writes a logins file there. Failures are gathered as text in a function-local static, which
 * environmentProblem() hands out. The folder path lives in a second static from which loginsPath()
 * is built, so both mean something only after prepareEnvironment() has run.
 */
#include "window_env.h"
#include "ipc_test_env.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wintest {

const char *const kDevUser = "admin";
const char *const kDevPassword = "window-pass 1";

namespace {

QString &problem()
{
    static QString why;
    return why;
}

QString &folder()
{
    static QString path;
    return path;
}

void removeFolder()
{
    // An empty path makes QDir mean the current directory, which would then be deleted.
    if (!folder().isEmpty())
        QDir(folder()).removeRecursively();
}

} // namespace

void prepareEnvironment()
{
    ipctest::prepareEnvironment();
    problem() = QString::fromStdString(ipctest::netnsProblem());

    char tmpl[] = "/tmp/zendrel-window-XXXXXX";
    // mkdtemp() replaces the X characters in place, so tmpl has to be a writable array, not a
    // pointer to a literal.
    if (!mkdtemp(tmpl)) {
        problem() += QStringLiteral(" no private folder");
        return;
    }
    folder() = QString::fromLocal8Bit(tmpl);
    // Registered after folder() has built its static string, so at exit the handler runs before
    // that string is destroyed.
    atexit(removeFolder);
    const QByteArray dir = folder().toLocal8Bit();
    setenv("HOME", dir.constData(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").constData(), 1);
    setenv("XDG_CACHE_HOME", (dir + "/cache").constData(), 1);
    setenv("XDG_RUNTIME_DIR", dir.constData(), 1);
    // No system bus unless a test brings its own: the machine's login
    // manager must not minimise the windows under test.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", (QByteArray("unix:path=") + dir + "/no-system-bus").constData(), 0);
    // The label printer writes its QR image into the working directory.
    if (chdir(dir.constData()) != 0)
        problem() += QStringLiteral(" cannot enter the private folder");

    QFile logins(loginsPath());
    if (!logins.open(QIODevice::WriteOnly)) {
        problem() += QStringLiteral(" cannot write the logins file");
        return;
    }
    logins.write(QByteArray("[logins]\nDevUserName=") + kDevUser + "\nDevPassword=" + kDevPassword
                 + "\nStreamProto1UserName=streamer\nStreamProto1Password=proto1-pass\n");
    logins.close();
    chmod(loginsPath().toLocal8Bit().constData(), 0600);
    setenv("ZENDREL_LOGINS_CONF", loginsPath().toLocal8Bit().constData(), 1);
}

QString environmentProblem()
{
    return problem();
}

QString workFolder()
{
    return folder();
}

QString loginsPath()
{
    return folder() + QStringLiteral("/logins.ini");
}

} // namespace wintest
