#pragma once
// An update server for the window's tests: vsftpd on 127.0.0.1 (rate-limited
// when asked) with a test CA, a publisher key and signed installer scripts
// that only write a marker file. The station's logins file gains the [update]
// group naming them while the peer lives.
#include "Pki.h"
#include "VsftpdPeer.h"

#include <QTemporaryDir>

#include <memory>

class UpdatePeer
{
public:
    static constexpr const char *kApp = "Zendrel";
    static constexpr const char *kArch = "x64";

    UpdatePeer();
    ~UpdatePeer();

    // Empty when the server runs and the logins file names it, else why not.
    QString start(int maxRateBytes);
    void stopServer();

    bool announce(const QString &version);
    // A signed installer of `version` padded by `padding` bytes.
    bool putInstaller(const QString &version, int padding);

    QString marker() const { return m_dir.filePath("installer-ran"); }
    // Transfers of `file` (as "/tools/version.ini") that vsftpd logged with
    // `outcome` ("OK DOWNLOAD", "FAIL DOWNLOAD").
    int transfers(const QString &file, const char *outcome = "OK DOWNLOAD") const;

private:
    QTemporaryDir m_dir;
    sulmotest::Pki m_pki;
    sulmotest::SigningKey m_key;
    sulmotest::FtpLogin m_login;
    std::unique_ptr<sulmotest::VsftpdPeer> m_server;
    QByteArray m_previousLogins;
};
