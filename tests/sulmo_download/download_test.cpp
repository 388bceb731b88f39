// One download from a real FTPS peer on 127.0.0.1: what arrives, what fails,
// and that a failure never touches the file that was there before.
#include "OTABase.h"
#include "ScriptedFtps.h"
#include "UpdateServerFixture.h"

#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace sulmotest;

namespace {

// Each value selects a branch of startPeer(), which decides what listens on the port that goes
// into the row's URL and login file.
enum class Peer {
    None,      // nothing listens; the call must fail before any connection
    Vsftpd,    // the update server as installed
    RogueCa,   // certificate from a CA the station does not trust
    OtherName, // certificate of the test CA for another host name
    PlainFtp,  // no TLS at all
    Slow,      // 20 kB/s
    WrongCode, // scripted: 250 after a complete transfer
    Stall,     // scripted: the data stops after the first bytes
    NoSize,    // scripted: the file's size is not told before its bytes
    Listener,  // a bare listening socket that must never see a connection
};

struct Row
{
    const char *name;
    Peer peer;
    const char *url; // %1 the port, %2 the password
    bool fileGiven;
    int connectTimeout;
    int timeout;
    // Handed to writeLogins() on top of the normal login, so a row can spoil one value, such as
    // the password, and leave the rest valid.
    QMap<QString, QString> loginChanges;
    bool ok;
    const char *logged; // a line that must be logged
    // With 0 the 1 MiB file still downloads, so rows that leave this out are not limited in size.
    qint64 maxBytes = 0;
};

// Path below the served root, used for vsftpd and the scripted peer alike; it must match the path
// in kFileUrl.
const char *kServed = "tools/file.bin";
const char *kFileUrl = "ftp://127.0.0.1:%1/tools/file.bin";

// The numbers after "perform err" are libcurl's: 28 timeout, 60 certificate not verified, 64 TLS
// required but not available, 67 login denied, 78 remote file not found.
const Row kRows[] = {
    {"Good", Peer::Vsftpd, kFileUrl, true, 5, 20, {}, true, ""},
    {"GoodWithoutTotalTimeout", Peer::Vsftpd, kFileUrl, true, 5, 0, {}, true, ""},
    {"EmptyUrl", Peer::None, "", true, 5, 20, {}, false, "dl file param (:"},
    {"EmptyFile", Peer::Vsftpd, kFileUrl, false, 5, 20, {}, false, "dl file param (ftp://127.0.0.1:"},
    {"ConnectTimeoutZero", Peer::Vsftpd, kFileUrl, true, 0, 20, {}, false, ":0) err"},
    {"UnknownCa", Peer::RogueCa, kFileUrl, true, 5, 20, {}, false, "curl easy perform err 60"},
    {"SystemStoreDoesNotKnowTestCa", Peer::Vsftpd, kFileUrl, true, 5, 20, {{"caFile", QString()}}, false,
     "curl easy perform err 60"},
    {"CertificateForAnotherName", Peer::OtherName, kFileUrl, true, 5, 20, {}, false, "curl easy perform err 60"},
    {"NoTls", Peer::PlainFtp, kFileUrl, true, 5, 20, {}, false, "curl easy perform err 64"},
    {"WrongLogin", Peer::Vsftpd, kFileUrl, true, 5, 20, {{"password", "not-the-password"}}, false,
     "curl easy perform err 67"},
    {"MissingFile", Peer::Vsftpd, "ftp://127.0.0.1:%1/tools/missing.bin", true, 5, 20, {}, false,
     "curl easy perform err 78"},
    {"WrongFinalCode", Peer::WrongCode, kFileUrl, true, 5, 20, {}, false, "curl easy getinfo err (250:"},
    {"StallOverFiveSeconds", Peer::Stall, kFileUrl, true, 5, 0, {}, false, "curl easy perform err 28"},
    {"TotalTimeout", Peer::Slow, kFileUrl, true, 5, 2, {}, false, "curl easy perform err 28"},
    {"Http", Peer::Listener, "http://127.0.0.1:%1/tools/file.bin", true, 5, 20, {}, false,
     "refused: not an ftp URL"},
    {"FileScheme", Peer::Listener, "file:///etc/hostname", true, 5, 20, {}, false, "refused: not an ftp URL"},
    {"AnotherHost", Peer::Listener, "ftp://127.0.0.2:%1/tools/file.bin", true, 5, 20, {}, false,
     "refused: not the update server"},
    {"AnotherPort", Peer::Listener, "ftp://127.0.0.1:1/tools/file.bin", true, 5, 20, {}, false,
     "refused: not the update server's port"},
    {"UserInformation", Peer::Listener, "ftp://ota:%2@127.0.0.1:%1/tools/file.bin", true, 5, 20, {}, false,
     "refused: user information in the URL"},
    {"UserNameOnly", Peer::Listener, "ftp://ota@127.0.0.1:%1/tools/file.bin", true, 5, 20, {}, false,
     "refused: user information in the URL"},
    // The served file is 1 MiB.
    {"AtTheBound", Peer::Vsftpd, kFileUrl, true, 5, 20, {}, true, "", 1 << 20},
    {"OverTheBoundWithTheSizeTold", Peer::Vsftpd, kFileUrl, true, 5, 20, {}, false,
     "file.bin is larger than 1048575 bytes; download stopped and removed", (1 << 20) - 1},
    {"AtTheBoundWithoutTheSizeTold", Peer::NoSize, kFileUrl, true, 5, 20, {}, true, "", 1 << 20},
    {"OverTheBoundWithoutTheSizeTold", Peer::NoSize, kFileUrl, true, 5, 20, {}, false,
     "file.bin is larger than 1048575 bytes; download stopped and removed", (1 << 20) - 1},
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failures instead
// of its raw bytes.
void PrintTo(const Row &row, std::ostream *os)
{
    *os << row.name;
}

class Download : public UpdateServerFixture, public ::testing::WithParamInterface<Row>
{
protected:
    QByteArray served()
    {
        // 1 << 20 is 1048576 bytes: a bound of 1048576 lets the file through and 1048575 stops it.
        // Random content makes lost, repeated or converted bytes show up in the comparison.
        QByteArray data(1 << 20, '\0');
        for (char &c : data)
            c = char(QRandomGenerator::global()->bounded(256));
        return data;
    }

    // Starts the row's peer serving `data`; returns its port.
    int startPeer(Peer peer, const QByteArray &data)
    {
        QString error;
        VsftpdPeer::Options options;
        // Cases that return bring their own port. Those that break only adjust the options and
        // share the vsftpd start below the switch.
        switch (peer) {
        case Peer::None:
            return m_closed.port();
        case Peer::Listener:
            // Used by rows whose URL must be refused before any connection; the sockets exist only
            // to notice one.
            EXPECT_TRUE(m_listener.listen("127.0.0.1"));
            // The same port on another loopback address catches "another host".
            EXPECT_TRUE(m_otherHost.listen("127.0.0.2", m_listener.port()));
            return m_listener.port();
        case Peer::WrongCode:
        case Peer::Stall:
        case Peer::NoSize:
            // The file must lie under the directory given to the scripted peer as its root, at the
            // same relative path as on vsftpd.
            EXPECT_TRUE(writeFile(path("scripted/") + kServed, data));
            EXPECT_TRUE(m_scripted.start(peer == Peer::Stall    ? ScriptedFtps::Mode::Stall
                                         : peer == Peer::NoSize ? ScriptedFtps::Mode::NoSize
                                                                : ScriptedFtps::Mode::WrongFinalCode,
                                         m_pki->cert("server"), m_pki->key("server"), path("scripted"), m_login,
                                         &error))
                << qPrintable(error);
            return m_scripted.port();
        case Peer::RogueCa:
            EXPECT_TRUE(m_pki->makeCa("rogue", &error)) << qPrintable(error);
            // The certificate names the right address, so the unknown issuer is the only reason
            // left for refusing it.
            EXPECT_TRUE(m_pki->makeServer("rogueServer", "rogue", "IP:127.0.0.1", &error)) << qPrintable(error);
            options.cert = m_pki->cert("rogueServer");
            options.key = m_pki->key("rogueServer");
            break;
        case Peer::OtherName:
            // Signed by the test CA itself, so here only the host name is wrong.
            EXPECT_TRUE(m_pki->makeServer("elsewhere", "ca", "DNS:elsewhere.invalid", &error)) << qPrintable(error);
            options.cert = m_pki->cert("elsewhere");
            options.key = m_pki->key("elsewhere");
            break;
        case Peer::PlainFtp:
            options.tls = false;
            break;
        case Peer::Slow:
            // The 1 MiB file would take about 52 s at this rate, well past the row's total timeout
            // of 2 s.
            options.maxRateBytes = 20000;
            break;
        case Peer::Vsftpd:
            break;
        }
        startServer(options);
        EXPECT_TRUE(m_server->put(kServed, data));
        return m_server->port();
    }

    sulmotest::Listener m_listener;
    sulmotest::Listener m_otherHost;
    sulmotest::ClosedPort m_closed; // the row without a server
    ScriptedFtps m_scripted;
};

// Runs one row: start the peer, write logins for its port, place an earlier file at the target,
// download, then compare result, file and log.
TEST_P(Download, Table)
{
    const Row &row = GetParam();
    const QByteArray data = served();
    const int port = startPeer(row.peer, data);
    ASSERT_GT(port, 0);
    // Comes after startPeer(), because the login file has to name the port that was just obtained.
    writeLogins(port, row.loginChanges);

    const QString file = path("station/file.bin");
    // Gives a failed download something to spoil: the old content must survive every refusal and
    // broken transfer.
    ASSERT_TRUE(writeFile(file, "earlier"));
    // Each arg() fills the lowest-numbered marker left, so the port must come first: %1 becomes
    // the port, then %2 the password. A URL without %2 is not changed by the second call.
    const QString url = QString::fromUtf8(row.url).arg(port).arg(QString::fromUtf8(m_login.password));

    OTABase ota;
    // A row with fileGiven false passes a null QString as the target, while `file` still names the
    // earlier file that must stay as it was.
    const bool ok = ota.curlDownloadFile(url, row.fileGiven ? file : QString(), row.connectTimeout, row.timeout,
                                         nullptr, row.maxBytes);

    EXPECT_EQ(ok, row.ok);
    EXPECT_EQ(readFile(file), row.ok ? data : QByteArray("earlier"));
    // Checked after success as well as failure: no .part file may remain beside the target in
    // either case.
    EXPECT_FALSE(QFile::exists(file + ".part"));
    // Rows with an empty text skip the log check; on a mismatch the whole log is printed to show
    // what came instead.
    if (*row.logged) {
        EXPECT_TRUE(logged(QString::fromUtf8(row.logged))) << logLines().join("").toStdString();
    }
    // A false result alone could also come from a failed connection; the untouched sockets prove
    // that the URL was refused beforehand.
    if (row.peer == Peer::Listener) {
        EXPECT_FALSE(m_listener.wasConnected());
        EXPECT_FALSE(m_otherHost.wasConnected());
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Download, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });

using DownloadRefused = UpdateServerFixture;

// Unlike the table, no earlier file is placed here, so the test shows that a refused call does not
// create the target either.
TEST_F(DownloadRefused, ParameterErrorLeavesNoFile)
{
    const ClosedPort closed;
    writeLogins(closed.port());
    const QString file = path("fresh.bin");
    OTABase ota;
    // Here the connect timeout of 0 is the bad parameter; the next call has a valid timeout and an
    // empty URL.
    EXPECT_FALSE(ota.curlDownloadFile("ftp://127.0.0.1:1/x", file, 0, 20, nullptr));
    EXPECT_FALSE(ota.curlDownloadFile("", file, 5, 20, nullptr));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(QFile::exists(file + ".part"));
}

TEST_F(DownloadRefused, NoLoginFileRefusesWithoutConnecting)
{
    sulmotest::Listener listener;
    ASSERT_TRUE(listener.listen("127.0.0.1"));
    // Points the login lookup at a file that does not exist. The listener is live and its port is
    // in the URL, so a connection made without logins would be noticed.
    qputenv("ZENDREL_LOGINS_CONF", QFile::encodeName(path("absent.ini")));
    OTABase ota;
    EXPECT_FALSE(ota.curlDownloadFile(QString("ftp://127.0.0.1:%1/x").arg(listener.port()), path("x"), 5, 20,
                                      nullptr));
    EXPECT_TRUE(logged("update server settings: login value [update] host"));
    EXPECT_FALSE(listener.wasConnected());
}

} // namespace
