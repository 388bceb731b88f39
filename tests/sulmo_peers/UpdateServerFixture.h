#pragma once
// One update server per test: a test CA, a server certificate for 127.0.0.1,
// a login of its own, vsftpd, the station's login file naming them, and every
// line the library logs (none of which may hold the password).
#include "MemoryAppender.h"
#include "Pki.h"
#include "TestFiles.h"
#include "VsftpdPeer.h"

#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace sulmotest {

class UpdateServerFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // vsftpd with the server certificate of the test CA (unless `options` names another).
    void startServer(VsftpdPeer::Options options = {});
    // The [update] group: host 127.0.0.1, `port`, the login and the test CA;
    // `changes` adds or replaces keys, and a null value drops the key.
    void writeLogins(int port, const QMap<QString, QString> &changes = {});

    QString path(const QString &name) const { return m_dir.path() + '/' + name; }
    QStringList logLines() const { return m_log.lines(); }
    bool logged(const QString &text) const;

    QTemporaryDir m_dir;
    std::unique_ptr<Pki> m_pki;
    FtpLogin m_login;
    std::unique_ptr<VsftpdPeer> m_server;
    MemoryAppender m_log;
};

} // namespace sulmotest
