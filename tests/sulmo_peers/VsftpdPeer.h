#pragma once
// vsftpd in the foreground on 127.0.0.1 with one virtual login, TLS required
// on the control and the data connection. It runs in a mount namespace of its
// own in which the test's PAM file stands in for the system's, so nothing of
// the machine's accounts or settings changes.
#include <QByteArray>
#include <QProcess>
#include <QString>

namespace sulmotest {

struct FtpLogin
{
    QByteArray user;
    QByteArray password;
};

class VsftpdPeer
{
public:
    struct Options
    {
        bool tls = true;
        QString cert; // PEM certificate and key of the server
        QString key;
        int maxRateBytes = 0; // 0: no limit
    };

    explicit VsftpdPeer(const QString &dir);
    ~VsftpdPeer();

    bool start(const Options &options, const FtpLogin &login, QString *error);
    void stop();

    int port() const { return m_port; }
    // Puts a file under the served folder ("tools/version.ini").
    bool put(const QString &path, const QByteArray &data) const;
    bool remove(const QString &path) const;

private:
    bool writeConfig(const Options &options, QString *error);
    bool writeLoginDatabase(const FtpLogin &login, QString *error);

    QString m_dir;
    QProcess m_process;
    int m_port = 0;
};

} // namespace sulmotest
