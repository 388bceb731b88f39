// The installer download with progress, and install: only a complete,
// signed download starts, and only as a private copy.
#include "ToolFixture.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace sulmotest;

namespace {

const QString kVersion = QStringLiteral("V1.4.0.2");

class ToolInstall : public ToolFixture
{
protected:
    // Queues startUpgrade on the service's thread and settles, so the abort count is read after
    // that call has returned. The recorder counts from SetUp on, so the expected 0 or 1 holds only
    // for the first upgrade of a test.
    void upgrade(bool expectAbort)
    {
        ASSERT_TRUE(m_tool->open(kApp, kArch, false, 60000, 60000));
        ASSERT_TRUE(QMetaObject::invokeMethod(m_tool.get(), "startUpgrade", Qt::QueuedConnection));
        ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_EQ(m_record->aborts, expectAbort ? 1 : 0);
    }

    // Runs install on the service's thread and waits for its answer. The result starts as false,
    // so a call that could not be made counts as a refusal and also fails the test.
    bool install()
    {
        bool installed = false;
        EXPECT_TRUE(QMetaObject::invokeMethod(m_tool.get(), "install", Qt::BlockingQueuedConnection,
                                              Q_RETURN_ARG(bool, installed)));
        return installed;
    }
};

TEST_F(ToolInstall, SignedInstallerDownloadsWithProgressAndStartsAsAPrivateCopy)
{
    ASSERT_NO_FATAL_FAILURE(startUpdateServer());
    ASSERT_NO_FATAL_FAILURE(announce(kVersion));
    // Padding makes the transfer long enough for progress reports.
    const QByteArray installer = installerScript() + "#" + QByteArray(300000, 'p') + "\n";
    ASSERT_NO_FATAL_FAILURE(putInstaller(kVersion, installer, &m_key));

    ASSERT_NO_FATAL_FAILURE(upgrade(false));
    ASSERT_FALSE(m_record->progress.isEmpty());
    // first is the total: it has to be known in each report, from the first one on.
    for (const auto &p : m_record->progress)
        EXPECT_GT(p.first, 0);
    EXPECT_EQ(m_record->progress.last(), qMakePair(double(installer.size()), double(installer.size())));
    EXPECT_EQ(readFile(downloadDir() + "/" + installerName(kVersion)), installer);

    ASSERT_TRUE(install());
    // install returns without waiting for the script's work, so the marker may appear a little
    // later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(marker()); }, 10000));
    // The marker holds the script's own $0, which is the path of the copy that was really started.
    const QString started = QString::fromUtf8(readFile(marker())).trimmed();
    const QFileInfo copy(started);
    EXPECT_EQ(copy.fileName(), installerName(kVersion));
    // absolutePath is the folder of the copy, and section drops its last part: "/x/download/f"
    // becomes "/x/download". The copy must therefore lie exactly one folder below the download
    // folder.
    EXPECT_EQ(copy.absolutePath().section('/', 0, -2), downloadDir());
    EXPECT_NE(started, downloadDir() + "/" + installerName(kVersion));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(copy.absolutePath()).constData(), &st), 0);
    // Only the owner may enter the folder, so no other user can swap the copy before or while it
    // runs.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(readFile(started), installer);
}

TEST_F(ToolInstall, BeforeAnyDownloadNothingStarts)
{
    ASSERT_NO_FATAL_FAILURE(startUpdateServer());
    ASSERT_TRUE(m_tool->open(kApp, kArch, false, 60000, 60000));
    EXPECT_FALSE(install());
    EXPECT_TRUE(logged("(tolota) program is empty"));
}

enum class Fault { MissingInstaller, Unsigned, ByteChanged, AnotherKey, TruncatedSignature, NoPublisherKey };

struct FaultRow
{
    const char *name;
    Fault fault;
    // True where the installer or its signature is absent from the server, so the upgrade itself
    // fails. False where both files arrive and only the check in install can refuse them.
    bool upgradeAborts;
};

// GoogleTest finds this overload by the argument's type and prints the row's name instead of the
// bytes of the struct.
void PrintTo(const FaultRow &row, std::ostream *os)
{
    *os << row.name;
}

const FaultRow kFaults[] = {
    {"AfterAFailedDownload", Fault::MissingInstaller, true},
    {"Unsigned", Fault::Unsigned, true},
    {"OneByteChanged", Fault::ByteChanged, false},
    {"AnotherKey", Fault::AnotherKey, false},
    {"TruncatedSignature", Fault::TruncatedSignature, false},
    {"NoPublisherKeyInstalled", Fault::NoPublisherKey, false},
};

class ToolInstallRefused : public ToolInstall, public ::testing::WithParamInterface<FaultRow>
{
};

// Each row starts from a proper release and spoils one thing, so a refusal can be traced to that
// fault. The upgrade must abort or not as the row says, and install must refuse in both cases.
TEST_P(ToolInstallRefused, NothingStarts)
{
    ASSERT_NO_FATAL_FAILURE(startUpdateServer());
    ASSERT_NO_FATAL_FAILURE(announce(kVersion));
    const QByteArray installer = installerScript();
    const QString served = "tools/zendrel/" + installerName(kVersion);
    SigningKey other;
    QString error;
    switch (GetParam().fault) {
    case Fault::MissingInstaller:
        break;
    case Fault::Unsigned:
        ASSERT_NO_FATAL_FAILURE(putInstaller(kVersion, installer, nullptr));
        break;
    case Fault::ByteChanged: {
        ASSERT_NO_FATAL_FAILURE(putInstaller(kVersion, installer, &m_key));
        QByteArray changed = installer;
        // The character before the final newline is the closing quote of the script: 0x27 ^ 0x01
        // gives 0x26, an ampersand. The size stays the same, and the signature already served
        // still belongs to the unchanged bytes.
        changed[changed.size() - 2] = changed[changed.size() - 2] ^ 0x01;
        ASSERT_TRUE(m_server->put(served, changed));
        break;
    }
    case Fault::AnotherKey:
        // A complete key pair, so the signature is well formed; it just does not belong to the
        // public key in the login file.
        ASSERT_TRUE(other.make(m_dir.path(), "other", &error)) << qPrintable(error);
        ASSERT_NO_FATAL_FAILURE(putInstaller(kVersion, installer, &other));
        break;
    case Fault::TruncatedSignature:
        ASSERT_NO_FATAL_FAILURE(putInstaller(kVersion, installer, &m_key));
        // An Ed25519 signature has 64 bytes, so this one lacks its last. It is cut from the local
        // copy that putInstaller left behind.
        ASSERT_TRUE(m_server->put(served + ".sig", readFile(path("signed.run.sig")).left(63)));
        break;
    case Fault::NoPublisherKey:
        ASSERT_NO_FATAL_FAILURE(putInstaller(kVersion, installer, &m_key));
        // Writes the whole login file anew, this time without the publicKey entry that
        // startUpdateServer had put there.
        writeLogins(m_server->port());
        break;
    }
    ASSERT_NO_FATAL_FAILURE(upgrade(GetParam().upgradeAborts));
    EXPECT_FALSE(install());
    EXPECT_FALSE(QFile::exists(marker()));
    // No private copy is left behind.
    EXPECT_TRUE(QDir(downloadDir()).entryList({"install-*"}, QDir::Dirs).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rows, ToolInstallRefused, ::testing::ValuesIn(kFaults),
                         [](const auto &info) { return std::string(info.param.name); });

// Key, bytes and signature all fit each other here. Only the file name inside the signed text
// differs from the one announced, so this shows that the name is checked along with the content.
TEST_F(ToolInstall, AnOlderSignedInstallerUnderTheNewerNameStartsNothing)
{
    ASSERT_NO_FATAL_FAILURE(startUpdateServer());
    ASSERT_NO_FATAL_FAILURE(announce(kVersion));
    // The bytes and signature of V1.4.0.1, served as V1.4.0.2.
    ASSERT_NO_FATAL_FAILURE(putInstaller(kVersion, installerScript(), &m_key, QStringLiteral("V1.4.0.1")));
    ASSERT_NO_FATAL_FAILURE(upgrade(false));
    EXPECT_FALSE(install());
    EXPECT_FALSE(QFile::exists(marker()));
    EXPECT_TRUE(logged("does not verify for the name " + installerName(kVersion))) << logLines().join("").toStdString();
    EXPECT_TRUE(QDir(downloadDir()).entryList({"install-*"}, QDir::Dirs).isEmpty());
}

struct BoundRow
{
    const char *name;
    const char *maxInstallerMiB; // null: the key is not in the login file
    int installerBytes;
    bool downloaded;
    // Text that some log line must contain; an empty string means that nothing is looked for.
    const char *logged;
};

void PrintTo(const BoundRow &row, std::ostream *os)
{
    *os << row.name;
}

// 1 MiB is 1 << 20 = 1048576 bytes: a file of exactly that size passes and one byte more is
// refused. The rows with an invalid bound use only 1000 bytes, so their refusal comes from the
// setting and not from the size.
const BoundRow kBounds[] = {
    {"AtTheBound", "1", 1 << 20, true, ""},
    {"OverTheBound", "1", (1 << 20) + 1, false, "-V1.4.0.2.run is larger than 1048576 bytes; download stopped and removed"},
    {"DefaultBoundIs512MiB", nullptr, 1 << 20, true, ""},
    {"BoundNotANumber", "lots", 1000, false, "\"maxInstallerMiB\" of [update] is not a whole number from 1 to 65536"},
    {"BoundZero", "0", 1000, false, "\"maxInstallerMiB\" of [update] is not a whole number from 1 to 65536"},
};

class ToolInstallBound : public ToolInstall, public ::testing::WithParamInterface<BoundRow>
{
};

TEST_P(ToolInstallBound, AnInstallerOverTheBoundIsRemovedAndNothingStarts)
{
    const BoundRow &row = GetParam();
    ASSERT_NO_FATAL_FAILURE(startUpdateServer());
    // startUpdateServer has already written a login file without the bound. writeLogins builds the
    // file from scratch, so the public key has to be given again.
    if (row.maxInstallerMiB)
        writeLogins(m_server->port(), {{"publicKey", QString::fromLatin1(m_key.publicKeyHex())},
                                       {"maxInstallerMiB", QString::fromLatin1(row.maxInstallerMiB)}});
    ASSERT_NO_FATAL_FAILURE(announce(kVersion));
    const QByteArray script = installerScript() + "#";
    // The script ends in "#", which turns the padding into a shell comment. One byte is kept for
    // the newline: for 1000 bytes and a script of s bytes, s + (999 - s) + 1 = 1000.
    // installerBytes must be larger than the script.
    const QByteArray installer = script + QByteArray(row.installerBytes - script.size() - 1, 'p') + "\n";
    ASSERT_EQ(installer.size(), row.installerBytes);
    ASSERT_NO_FATAL_FAILURE(putInstaller(kVersion, installer, &m_key));

    ASSERT_NO_FATAL_FAILURE(upgrade(!row.downloaded));
    const QString local = downloadDir() + "/" + installerName(kVersion);
    // The partial file must be gone in both cases, after a finished download as well as after a
    // refused one.
    EXPECT_FALSE(QFile::exists(local + ".part"));
    EXPECT_EQ(QFile::exists(local), row.downloaded);
    if (*row.logged) {
        EXPECT_TRUE(logged(QString::fromUtf8(row.logged))) << logLines().join("").toStdString();
    }
    EXPECT_EQ(install(), row.downloaded);
    // A refused installer has nothing to wait for, so those rows look for the marker without a
    // waiting time.
    EXPECT_EQ(QTest::qWaitFor([&] { return QFile::exists(marker()); }, row.downloaded ? 10000 : 0), row.downloaded);
}

INSTANTIATE_TEST_SUITE_P(Rows, ToolInstallBound, ::testing::ValuesIn(kBounds),
                         [](const auto &info) { return std::string(info.param.name); });

// The first upgrade leaves an installer that could be started. The second one fails because the
// signature is gone from the server, and it must take that permission away again.
TEST_F(ToolInstall, AFailedUpgradeAfterASuccessfulOneStartsNothing)
{
    ASSERT_NO_FATAL_FAILURE(startUpdateServer());
    ASSERT_NO_FATAL_FAILURE(announce(kVersion));
    ASSERT_NO_FATAL_FAILURE(putInstaller(kVersion, installerScript(), &m_key));
    ASSERT_NO_FATAL_FAILURE(upgrade(false));
    ASSERT_TRUE(m_server->remove("tools/zendrel/" + installerName(kVersion) + ".sig"));
    // Queued directly instead of through upgrade, which would open the service a second time. The
    // first run added no abort, so the count must be exactly 1 afterwards.
    ASSERT_TRUE(QMetaObject::invokeMethod(m_tool.get(), "startUpgrade", Qt::QueuedConnection));
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(m_record->aborts, 1);
    EXPECT_FALSE(install());
    EXPECT_FALSE(QFile::exists(marker()));
}

// Leaves each test with a download in progress: 3 << 20 = 3145728 bytes at 50000 bytes per second
// take about a minute. SetUp returns at the first progress report, so most of the transfer is
// still to come.
class ToolInstallSlow : public ToolInstall
{
protected:
    void SetUp() override
    {
        ToolInstall::SetUp();
        ASSERT_NO_FATAL_FAILURE(startUpdateServer(50000));
        ASSERT_NO_FATAL_FAILURE(announce(kVersion));
        ASSERT_NO_FATAL_FAILURE(putInstaller(kVersion, installerScript() + QByteArray(3 << 20, '#'), &m_key));
        ASSERT_TRUE(m_tool->open(kApp, kArch, false, 60000, 60000));
        ASSERT_TRUE(QMetaObject::invokeMethod(m_tool.get(), "startUpgrade", Qt::QueuedConnection));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_record->progress.isEmpty(); }, 20000));
    }
};

TEST_F(ToolInstallSlow, CloseMidDownloadReturnsWithinAboutTwoSeconds)
{
    QElapsedTimer clock;
    clock.start();
    m_tool->close();
    // The rest of the download would take far longer than this limit, so close can only pass by
    // breaking it off.
    EXPECT_LT(clock.elapsed(), 2500);
    // The abort signal was emitted on the service's thread and is delivered to the recorder only
    // here.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_record->aborts, 1);
}

TEST_F(ToolInstallSlow, StopUpgradeEndsTheDownloadAndNothingStarts)
{
    QElapsedTimer clock;
    clock.start();
    // A direct call runs in the test's thread. A queued one would wait behind startUpgrade, which
    // still occupies the service's thread.
    ASSERT_TRUE(QMetaObject::invokeMethod(m_tool.get(), "stopUpgrade", Qt::DirectConnection));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_record->aborts == 1; }, 5000));
    EXPECT_LT(clock.elapsed(), 2500);
    // This call is queued on the service's thread, so it runs only after the interrupted
    // startUpgrade has returned.
    EXPECT_FALSE(install());
    EXPECT_FALSE(QFile::exists(marker()));
}

} // namespace
