#include "ScriptedFtps.h"

#include <QProcessEnvironment>

namespace sulmotest {

ScriptedFtps::~ScriptedFtps()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool ScriptedFtps::start(Mode mode, const QString &cert, const QString &key, const QString &root,
                         const FtpLogin &login, QString *error)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SCRIPTED_FTPS_PASSWORD", QString::fromUtf8(login.password));
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // A full pipe would stop the server; its log goes beside the served folder.
    m_process.setStandardErrorFile(root + ".log");
    // Debian's interpreter: the server library is a Debian package.
    // The server dies with the test, even one that crashed.
    const char *modeName = mode == Mode::Stall    ? "stall"
                           : mode == Mode::NoSize ? "nosize"
                           : mode == Mode::Hold   ? "hold"
                                                  : "wrongcode";
    m_process.start("setpriv", {"--pdeathsig", "KILL", "/usr/bin/python3", QStringLiteral(SULMO_PEERS_DIR "/scripted_ftps.py"),
                                         modeName, cert, key, root,
                                         QString::fromUtf8(login.user), "SCRIPTED_FTPS_PASSWORD"});
    // The interpreter's start is slow on a loaded machine.
    while (!m_process.canReadLine() && m_process.waitForReadyRead(60000)) {
    }
    m_port = m_process.canReadLine() ? m_process.readLine().trimmed().toInt() : 0;
    if (m_port <= 0) {
        *error = "scripted FTPS server did not start, see " + root + ".log";
        return false;
    }
    return true;
}

} // namespace sulmotest
