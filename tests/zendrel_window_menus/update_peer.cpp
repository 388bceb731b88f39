/*
 * Gives the tests a local update server: vsftpd with a fresh certificate, login and signing key in
 * a temporary directory. start() has to succeed first, as it creates the server and points
 * ZENDREL_LOGINS_CONF to a logins file with the matching update group. After that announce() and
 * putInstaller() upload what the service will find, and transfers() reads the server's log to tell
 * what was fetched. The destructor stops the server and restores the variable.
 */
#include "update_peer.h"

#include "TestFiles.h"

#include <QFile>
#include <QRandomGenerator>

using namespace sulmotest;

UpdatePeer::UpdatePeer() : m_pki(m_dir.path())
{
    m_previousLogins = qgetenv("ZENDREL_LOGINS_CONF");
}

UpdatePeer::~UpdatePeer()
{
    stopServer();
    qputenv("ZENDREL_LOGINS_CONF", m_previousLogins);
}

// Returns an empty string on success and the reason otherwise. The variable is switched last, so a
// failed start leaves the environment as it was.
QString UpdatePeer::start(int maxRateBytes)
{
    QString error;
    if (!m_pki.makeCa("ca", &error) || !m_pki.makeServer("server", "ca", "IP:127.0.0.1", &error)
        || !m_key.make(m_dir.path(), "publisher", &error))
        return error;
    // Base 36 gives only digits and letters, so the password needs no escaping in the ini file.
    m_login = {"ota", QByteArray::number(QRandomGenerator::global()->generate64(), 36)};
    VsftpdPeer::Options options;
    options.cert = m_pki.cert("server");
    options.key = m_pki.key("server");
    options.maxRateBytes = maxRateBytes;
    m_server = std::make_unique<VsftpdPeer>(m_dir.filePath("vsftpd"));
    if (!m_server->start(options, m_login, &error))
        return error;
    // The station's own logins stay; the update group is added.
    const QByteArray logins = readFile(QFile::decodeName(m_previousLogins))
                              + QStringLiteral("\n[update]\nhost=127.0.0.1\nport=%1\nuser=%2\npassword=%3\n"
                                               "caFile=%4\npublicKey=%5\n")
                                    .arg(m_server->port())
                                    .arg(QString::fromUtf8(m_login.user), QString::fromUtf8(m_login.password),
                                         m_pki.cert("ca"), QString::fromLatin1(m_key.publicKeyHex()))
                                    .toUtf8();
    const QString path = m_dir.filePath("logins.ini");
    if (!writeFile(path, logins, 0600))
        return "cannot write " + path;
    qputenv("ZENDREL_LOGINS_CONF", QFile::encodeName(path));
    return QString();
}

// Does nothing when no server was created, as when start() failed early or was not called.
void UpdatePeer::stopServer()
{
    if (m_server)
        m_server->stop();
}

bool UpdatePeer::announce(const QString &version)
{
    return m_server->put("tools/version.ini",
                         QStringLiteral("[%1]\nversion=%2\nurl=ftp://127.0.0.1:%3/tools/zendrel\n")
                             .arg(kApp, version)
                             .arg(m_server->port())
                             .toUtf8());
}

// The script writes its own path to a temporary file and renames it, so the marker appears
// complete or not at all. The final '#' turns the padding into a shell comment, which sets the
// download size without changing what runs.
bool UpdatePeer::putInstaller(const QString &version, int padding)
{
    const QByteArray script = QStringLiteral("#!/bin/sh\necho \"$0\" > '%1.tmp' && mv '%1.tmp' '%1'\n#")
                                  .arg(marker())
                                  .toUtf8()
                              + QByteArray(padding, 'p') + "\n";
    // For example Zendrel-x64-V9.0.0.0.run. Signing gets this published name as well, because the
    // local copy is called signed.run.
    const QString file = QStringLiteral("%1-%2-%3.run").arg(kApp, kArch, version);
    const QString name = "tools/zendrel/" + file;
    const QString local = m_dir.filePath("signed.run");
    QString error;
    return writeFile(local, script) && m_key.sign(local, file, local + ".sig", &error) && m_server->put(name, script)
           && m_server->put(name + ".sig", readFile(local + ".sig"));
}

// The quotes around the path make the match exact, so a fetch of the .sig file does not count as
// one of the installer.
int UpdatePeer::transfers(const QString &file, const char *outcome) const
{
    int n = 0;
    const QString log = QString::fromUtf8(readFile(m_dir.filePath("vsftpd/vsftpd.log")));
    for (const QString &line : log.split('\n'))
        if (line.contains(QLatin1String(outcome)) && line.contains('"' + file + '"'))
            ++n;
    return n;
}
