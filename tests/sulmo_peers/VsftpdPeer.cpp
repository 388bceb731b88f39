/*
 * Runs a real vsftpd for one test, with its configuration, login database, PAM file, log and
 * served files all under one folder. start writes the login database once, then picks a port,
 * writes the configuration for it and launches the server, repeating the last three when the port
 * was lost to another program. put and remove work directly on the served folder, so files can
 * change while the server runs. Starting needs the right to create a mount namespace and to bind
 * mount in it.
 */
#include "VsftpdPeer.h"

#include "TestFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sulmotest {

namespace {

// Probes with a bare TCP connect that is closed at once, without any FTP exchange; a refused
// connection gives false.
bool accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// pam_userdb checks the login against a Berkeley DB file; Debian's Python
// writes that format through dbm.ndbm.
const char *kMakeLoginDb = "import dbm.ndbm, os, sys\n"
                           "d = dbm.ndbm.open(sys.argv[1], 'n', 0o600)\n"
                           "d[os.environ['FTP_USER'].encode()] = os.environ['FTP_PASSWORD'].encode()\n"
                           "d.close()\n";

} // namespace

VsftpdPeer::VsftpdPeer(const QString &dir) : m_dir(dir)
{
    QDir().mkpath(m_dir + "/root");
    // Named as secure_chroot_dir in the configuration, which vsftpd wants to be an empty
    // directory.
    QDir().mkpath(m_dir + "/empty");
    // The guest login reads the served folder after vsftpd has dropped root.
    QFile::setPermissions(m_dir + "/root", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                               | QFileDevice::ReadOther | QFileDevice::ExeOther
                                               | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
}

VsftpdPeer::~VsftpdPeer()
{
    stop();
}

bool VsftpdPeer::writeLoginDatabase(const FtpLogin &login, QString *error)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The login travels in the environment, not in the arguments, which other users could read in
    // the process list.
    env.insert("FTP_USER", QString::fromUtf8(login.user));
    env.insert("FTP_PASSWORD", QString::fromUtf8(login.password));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("/usr/bin/python3", {"-c", kMakeLoginDb, m_dir + "/logins"});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        *error = "login database: " + QString::fromLocal8Bit(p.readAll());
        return false;
    }
    // pam_userdb decides on the password alone. Account and session checks simply pass, because
    // the login has no system account they could look up.
    return writeFile(m_dir + "/pam",
                     QStringLiteral("auth required pam_userdb.so db=%1/logins\n"
                                    "account required pam_permit.so\n"
                                    "session required pam_permit.so\n")
                         .arg(m_dir)
                         .toUtf8());
}

bool VsftpdPeer::writeConfig(const Options &options, QString *error)
{
    // background=NO keeps vsftpd in the process that m_process watches. Guest mode maps the
    // virtual login onto the system user ftp, and allow_writeable_chroot is needed because vsftpd
    // otherwise refuses a root folder its user can write to. Clients can only read, so served
    // files arrive through put. m_port must be set before this runs.
    QString c = QStringLiteral("listen=YES\nlisten_ipv6=NO\nbackground=NO\n"
                               "listen_address=127.0.0.1\nlisten_port=%1\n"
                               "anonymous_enable=NO\nlocal_enable=YES\nwrite_enable=NO\n"
                               "guest_enable=YES\nguest_username=ftp\n"
                               "local_root=%2/root\nchroot_local_user=YES\nallow_writeable_chroot=YES\n"
                               "pam_service_name=vsftpd\nsecure_chroot_dir=%2/empty\n"
                               "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
                               "xferlog_enable=YES\nvsftpd_log_file=%2/vsftpd.log\n")
                    .arg(m_port)
                    .arg(m_dir);
    if (options.tls)
        c += QStringLiteral("ssl_enable=YES\nrsa_cert_file=%1\nrsa_private_key_file=%2\n"
                            "force_local_logins_ssl=YES\nforce_local_data_ssl=YES\n"
                            "force_anon_logins_ssl=YES\nforce_anon_data_ssl=YES\n"
                            "require_ssl_reuse=NO\nssl_ciphers=HIGH\n")
                 .arg(options.cert, options.key);
    else
        c += QStringLiteral("ssl_enable=NO\n");
    // Guest logins are rated as anonymous ones.
    if (options.maxRateBytes > 0)
        c += QStringLiteral("local_max_rate=%1\nanon_max_rate=%1\n").arg(options.maxRateBytes);
    if (!writeFile(m_dir + "/vsftpd.conf", c.toUtf8(), 0600)) {
        *error = "cannot write " + m_dir + "/vsftpd.conf";
        return false;
    }
    return true;
}

// Tries up to five ports. Only output with "could not bind" leads to another attempt; any other
// failure returns at once. After the fifth, `error` still holds the output of the last attempt.
bool VsftpdPeer::start(const Options &options, const FtpLogin &login, QString *error)
{
    if (!writeLoginDatabase(login, error))
        return false;
    // A port found free may be taken before vsftpd binds it: try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freeTcpPort();
        if (!writeConfig(options, error))
            return false;
        // For sh -c the first extra argument is $0, here the PAM file, and the second is $1, the
        // configuration. The mount must come before vsftpd starts, as that is the file its logins
        // are checked by. exec replaces the shell, so the signals that stop sends through
        // m_process reach vsftpd itself.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // The server dies with the test, even one that crashed.
        m_process.start("unshare",
                        {"--mount", "--propagation", "private", "sh", "-c",
                         "mount --bind \"$0\" /etc/pam.d/vsftpd && exec setpriv --pdeathsig KILL vsftpd \"$1\"",
                         m_dir + "/pam", m_dir + "/vsftpd.conf"});
        // This only shows that unshare was launched; whether vsftpd came up is found out by the
        // loop below.
        if (!m_process.waitForStarted(10000)) {
            *error = "cannot start unshare: " + m_process.errorString();
            return false;
        }
        QDeadlineTimer deadline(10000);
        // waitForFinished(20) is the pause between two probes and also notices an early exit, so a
        // server that dies at once does not cost the full ten seconds.
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running && !accepts(m_port))
            m_process.waitForFinished(20);
        // An answer counts only while the process lives, since another program that took the port
        // would answer too.
        if (m_process.state() == QProcess::Running && accepts(m_port))
            return true;
        const QString output = QString::fromLocal8Bit(m_process.readAll());
        stop();
        *error = "vsftpd did not start: " + output;
        if (!output.contains("could not bind"))
            return false;
    }
    return false;
}

void VsftpdPeer::stop()
{
    // With nothing running this does nothing, so the failure path of start and the destructor can
    // both call it freely.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // terminate asks vsftpd to end; if it is still there after five seconds it is killed, so that
    // the port is released.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool VsftpdPeer::put(const QString &path, const QByteArray &data) const
{
    const QString full = m_dir + "/root/" + path;
    if (!writeFile(full, data, 0644))
        return false;
    // New folders get their mode from the umask, which may shut out the guest user, so each one
    // below the root takes over the root's permissions. For "tools/zendrel/a.run" the loop visits
    // tools/zendrel, then tools, and stops at root. The comparison needs m_dir to be an absolute
    // path, or the loop would not meet its end.
    for (QDir d = QFileInfo(full).dir(); d.absolutePath() != m_dir + "/root"; d.cdUp())
        QFile::setPermissions(d.absolutePath(), QFile::permissions(m_dir + "/root"));
    return true;
}

bool VsftpdPeer::remove(const QString &path) const
{
    return QFile::remove(m_dir + "/root/" + path);
}

} // namespace sulmotest
