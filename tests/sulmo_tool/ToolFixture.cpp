/*
 * Adds the service under test and a signed release to the server fixture. A test starts the server
 * first, because announcing a version and putting an installer both write into its folder, then
 * drives the service and calls settle before looking at the recorder. The public half of the
 * publisher key goes into the login file, while the private half signs what putInstaller serves.
 */
#include "ToolFixture.h"

#include <QMetaObject>

namespace sulmotest {

void ToolFixture::SetUp()
{
    UpdateServerFixture::SetUp();
    // Every case of this binary shares the download folder beside it; the
    // cases run one at a time (see CMakeLists.txt).
    QDir(downloadDir()).removeRecursively();
    QString error;
    ASSERT_TRUE(m_key.make(m_dir.path(), "publisher", &error)) << qPrintable(error);
    m_tool = std::make_unique<ToolOTA>(nullptr);
    m_record = std::make_unique<ToolRecord>(m_tool.get());
}

void ToolFixture::TearDown()
{
    // The service goes before the recorder that listens to it, and before the base class checks
    // the log, so lines written during its shutdown are searched for the password too.
    m_tool.reset();
    m_record.reset();
    UpdateServerFixture::TearDown();
}

void ToolFixture::startUpdateServer(int maxRate)
{
    VsftpdPeer::Options options;
    options.maxRateBytes = maxRate;
    // A fatal failure in startServer only leaves that function; the macro ends this one as well,
    // before the port is used.
    ASSERT_NO_FATAL_FAILURE(startServer(options));
    writeLogins(m_server->port(), {{"publicKey", QString::fromLatin1(m_key.publicKeyHex())}});
}

void ToolFixture::putVersionIni(const QByteArray &body)
{
    ASSERT_TRUE(m_server->put("tools/version.ini", body));
}

void ToolFixture::announce(const QString &version, int port)
{
    putVersionIni(QStringLiteral("[Other]\nversion=V9.9\n\n[%1]\nversion=%2\nurl=ftp://127.0.0.1:%3/tools/zendrel\n")
                      .arg(kApp, version)
                      .arg(port ? port : m_server->port())
                      .toUtf8());
}

QString ToolFixture::installerName(const QString &version) const
{
    return QStringLiteral("%1-%2-%3.run").arg(kApp, kArch, version);
}

QByteArray ToolFixture::installerScript() const
{
    // The path is written to a temporary name and then renamed, so a test that sees the marker
    // finds it complete. $0 is the path the script was started under.
    return QStringLiteral("#!/bin/sh\necho \"$0\" > '%1.tmp' && mv '%1.tmp' '%1'\n").arg(marker()).toUtf8();
}

void ToolFixture::putInstaller(const QString &version, const QByteArray &bytes, const SigningKey *key,
                               const QString &signedVersion)
{
    const QString name = "tools/zendrel/" + installerName(version);
    ASSERT_TRUE(m_server->put(name, bytes));
    if (key) {
        // The local copy and its signature stay in the test folder as signed.run and
        // signed.run.sig, where a test can read them again. A later call overwrites them.
        const QString local = path("signed.run");
        QString error;
        ASSERT_TRUE(writeFile(local, bytes));
        ASSERT_TRUE(key->sign(local, installerName(signedVersion.isEmpty() ? version : signedVersion), local + ".sig",
                              &error))
            << qPrintable(error);
        ASSERT_TRUE(m_server->put(name + ".sig", readFile(local + ".sig")));
    }
}

void ToolFixture::settle()
{
    // A blocking call runs after everything queued before it.
    ASSERT_TRUE(QMetaObject::invokeMethod(m_tool.get(), [] {}, Qt::BlockingQueuedConnection));
    // Signals from the service's thread wait in this thread's event queue; without this call the
    // recorder would not have seen them yet.
    QCoreApplication::processEvents();
}

} // namespace sulmotest
