/*
 * Prepares the surroundings of an update test in a temporary folder: certificates, a random login,
 * a log recorder and, on request, a server and the login file that points at it. SetUp must run
 * first, since startServer and writeLogins use its certificates and login. The port has to be
 * known before writeLogins, so a test normally starts the server in between. TearDown then
 * searches the recorded lines for the password.
 */
#include "UpdateServerFixture.h"

#include "Logger.h"

#include <QFile>
#include <QRandomGenerator>

namespace sulmotest {

namespace {

QByteArray randomPassword()
{
    // Only letters and digits, so the password needs no quoting in the login file; I, O, l, 0 and
    // 1 are left out.
    static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    QByteArray p;
    // sizeof counts the closing NUL too: 58 - 1 gives 57 characters, and bounded(57) yields the
    // indexes 0 to 56.
    for (int i = 0; i < 16; ++i)
        p += kAlphabet[QRandomGenerator::global()->bounded(int(sizeof kAlphabet - 1))];
    return p;
}

} // namespace

void UpdateServerFixture::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    m_pki = std::make_unique<Pki>(m_dir.path());
    QString error;
    ASSERT_TRUE(m_pki->makeCa("ca", &error)) << qPrintable(error);
    ASSERT_TRUE(m_pki->makeServer("server", "ca", "IP:127.0.0.1", &error)) << qPrintable(error);
    m_login = {"ota", randomPassword()};
    m_log.setFormat(QStringLiteral("%{type} %{message}\n"));
    cuteLogger->registerCategoryAppender(QStringLiteral("ota"), &m_log);
}

void UpdateServerFixture::TearDown()
{
    // The logger holds a pointer to a member of this fixture, so the appender is taken out before
    // the fixture is destroyed.
    cuteLogger->removeAppender(&m_log);
    for (const QString &line : m_log.lines())
        EXPECT_FALSE(line.contains(QString::fromUtf8(m_login.password))) << "password logged: " << qPrintable(line);
}

void UpdateServerFixture::startServer(VsftpdPeer::Options options)
{
    // Certificate and key are replaced as a pair: a key given without a certificate is
    // overwritten.
    if (options.cert.isEmpty()) {
        options.cert = m_pki->cert("server");
        options.key = m_pki->key("server");
    }
    m_server = std::make_unique<VsftpdPeer>(path("vsftpd"));
    QString error;
    ASSERT_TRUE(m_server->start(options, m_login, &error)) << qPrintable(error);
}

void UpdateServerFixture::writeLogins(int port, const QMap<QString, QString> &changes)
{
    QMap<QString, QString> values{{"host", "127.0.0.1"},
                                  {"port", QString::number(port)},
                                  {"user", QString::fromUtf8(m_login.user)},
                                  {"password", QString::fromUtf8(m_login.password)},
                                  {"caFile", m_pki->cert("ca")}};
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        // Null and empty differ here: an empty, non-null value stays in the file as "key=".
        if (it.value().isNull())
            values.remove(it.key());
        else
            values[it.key()] = it.value();
    }
    QByteArray text = "[logins]\nDevUserName=admin\n\n[update]\n";
    for (auto it = values.begin(); it != values.end(); ++it)
        text += (it.key() + '=' + it.value() + '\n').toUtf8();
    // A failed write returns from here, so the variable never names a file that was not written.
    ASSERT_TRUE(writeFile(path("logins.ini"), text, 0600));
    qputenv("ZENDREL_LOGINS_CONF", QFile::encodeName(path("logins.ini")));
}

bool UpdateServerFixture::logged(const QString &text) const
{
    for (const QString &line : m_log.lines())
        if (line.contains(text))
            return true;
    return false;
}

} // namespace sulmotest
