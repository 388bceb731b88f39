/*
 * Puts a real lighttpd with Digest login in front of a camera port for the length of a test.
 * start() finds the tools, has htdigest write the user file, then writes a configuration, launches
 * the server through a shell and polls its port until a connection succeeds. All files live in the
 * object's temporary folder. The server's lifetime hangs on the shell's standard input, which the
 * destructor closes.
 */
#include "lighttpd_front.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace {

// The system folders are tried second because /usr/sbin is often not on an ordinary user's search
// path.
QString findTool(const QString& name)
{
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    return path;
}

// Port 0 lets the system choose. The probe stops listening on return, so the number is only likely
// to be still free; 0 means that no port was found.
int freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

} // namespace

LighttpdFront::LighttpdFront() = default;

LighttpdFront::~LighttpdFront()
{
    if (server.state() != QProcess::NotRunning) {
        // End of input makes the shell script kill lighttpd and finish. Killing the shell is the
        // fallback after five seconds.
        server.closeWriteChannel();
        if (!server.waitForFinished(5000)) {
            server.kill();
            server.waitForFinished(5000);
        }
    }
}

bool LighttpdFront::makeUserFile(const QString& user, const QString& password)
{
    const QString htdigest = findTool(QStringLiteral("htdigest"));
    const QString setsid = findTool(QStringLiteral("setsid"));
    if (htdigest.isEmpty() || setsid.isEmpty()) {
        failure = QStringLiteral("htdigest (apache2-utils) or setsid not installed");
        return false;
    }
    // Without a controlling terminal htdigest reads the password twice from standard input.
    QProcess tool;
    // The realm is part of the hash that htdigest stores, so it has to be the same constant as in
    // the server configuration.
    tool.start(setsid, {htdigest, QStringLiteral("-c"), dir.filePath(QStringLiteral("users.htdigest")),
                        QLatin1String(kRealm), user});
    if (!tool.waitForStarted(5000)) {
        failure = QStringLiteral("htdigest did not start");
        return false;
    }
    tool.write((password + QLatin1Char('\n') + password + QLatin1Char('\n')).toUtf8());
    tool.closeWriteChannel();
    if (!tool.waitForFinished(10000) || tool.exitCode() != 0) {
        failure = QStringLiteral("htdigest failed: ") + QString::fromLocal8Bit(tool.readAllStandardError());
        return false;
    }
    return true;
}

bool LighttpdFront::start(int cameraPort, const QString& user, const QString& password)
{
    const QString lighttpd = findTool(QStringLiteral("lighttpd"));
    if (lighttpd.isEmpty()) {
        failure = QStringLiteral("lighttpd not installed");
        return false;
    }
    if (!dir.isValid()) {
        failure = QStringLiteral("no temporary folder");
        return false;
    }
    if (!makeUserFile(user, password))
        return false;

    // A port found free may be taken before lighttpd binds it: a few tries.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port = freePort();
        QFile conf(dir.filePath(QStringLiteral("lighttpd.conf")));
        if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            failure = QStringLiteral("cannot write the configuration");
            return false;
        }
        // %1 appears three times and one arg() call fills them all; the remaining calls follow the
        // numbers: server port, realm, camera port. The empty proxy prefix sends every path to the
        // camera.
        conf.write(QStringLiteral(
                       "server.document-root = \"%1\"\n"
                       "server.bind = \"127.0.0.1\"\n"
                       "server.port = %2\n"
                       "server.errorlog = \"%1/error.log\"\n"
                       "server.modules = (\"mod_auth\", \"mod_authn_file\", \"mod_proxy\")\n"
                       "auth.backend = \"htdigest\"\n"
                       "auth.backend.htdigest.userfile = \"%1/users.htdigest\"\n"
                       "auth.require = (\"/\" => (\"method\" => \"digest\", \"realm\" => \"%3\", "
                       "\"require\" => \"valid-user\"))\n"
                       "proxy.server = (\"\" => ((\"host\" => \"127.0.0.1\", \"port\" => %4)))\n")
                       .arg(dir.path())
                       .arg(port)
                       .arg(QLatin1String(kRealm))
                       .arg(cameraPort)
                       .toUtf8());
        conf.close();
        // Set before the start so that lighttpd's error output is included in the failure text
        // read below.
        server.setProcessChannelMode(QProcess::MergedChannels);
        // The shell stops lighttpd once our end of its standard input closes,
        // also when the test dies, and ends with it.
        server.start(QStringLiteral("sh"),
                     {QStringLiteral("-c"),
                      QStringLiteral("exec 3<&0; \"$0\" -D -f \"$1\" </dev/null & pid=$!; "
                                     "(cat <&3 >/dev/null; kill $pid 2>/dev/null) & wait $pid"),
                      lighttpd, conf.fileName()});
        if (!server.waitForStarted(5000)) {
            failure = QStringLiteral("lighttpd did not start");
            return false;
        }
        QElapsedTimer t;
        t.start();
        // Stops early when the shell has ended, for example because lighttpd could not bind its
        // port, so that the next attempt need not wait ten seconds.
        while (t.elapsed() < 10000 && server.state() == QProcess::Running) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            if (probe.waitForConnected(200))
                return true;
            QThread::msleep(20);
        }
        failure = QStringLiteral("lighttpd did not listen: ") + QString::fromLocal8Bit(server.readAll());
        // The same QProcess is started again in the next attempt, which Qt refuses while it is
        // still running.
        server.kill();
        server.waitForFinished(5000);
    }
    // Reached after five failed attempts; `failure` keeps the text of the last one.
    return false;
}

QString LighttpdFront::base() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}
