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
    void upgrade(bool expectAbort)
    {
        ASSERT_TRUE(m_tool->open(kApp, kArch, false, 60000, 60000));
        ASSERT_TRUE(QMetaObject::invokeMethod(m_tool.get(), "startUpgrade", Qt::QueuedConnection));
        ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_EQ(m_record->aborts, expectAbort ? 1 : 0);
    }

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
    for (const auto &p : m_record->progress)
        EXPECT_GT(p.first, 0);
    EXPECT_EQ(m_record->progress.last(), qMakePair(double(installer.size()), double(installer.size())));
    EXPECT_EQ(readFile(downloadDir() + "/" + installerName(kVersion)), installer);

    ASSERT_TRUE(install());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(marker()); }, 10000));
    const QString started = QString::fromUtf8(readFile(marker())).trimmed();
    const QFileInfo copy(started);
    EXPECT_EQ(copy.fileName(), installerName(kVersion));
    EXPECT_EQ(copy.absolutePath().section('/', 0, -2), downloadDir());
    EXPECT_NE(started, downloadDir() + "/" + installerName(kVersion));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(copy.absolutePath()).constData(), &st), 0);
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
    bool upgradeAborts;
};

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
        changed[changed.size() - 2] = changed[changed.size() - 2] ^ 0x01;
        ASSERT_TRUE(m_server->put(served, changed));
        break;
    }
    case Fault::AnotherKey:
        ASSERT_TRUE(other.make(m_dir.path(), "other", &error)) << qPrintable(error);
        ASSERT_NO_FATAL_FAILURE(putInstaller(kVersion, installer, &other));
        break;
    case Fault::TruncatedSignature:
        ASSERT_NO_FATAL_FAILURE(putInstaller(kVersion, installer, &m_key));
        ASSERT_TRUE(m_server->put(served + ".sig", readFile(path("signed.run.sig")).left(63)));
        break;
    case Fault::NoPublisherKey:
        ASSERT_NO_FATAL_FAILURE(putInstaller(kVersion, installer, &m_key));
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

TEST_F(ToolInstall, AFailedUpgradeAfterASuccessfulOneStartsNothing)
{
    ASSERT_NO_FATAL_FAILURE(startUpdateServer());
    ASSERT_NO_FATAL_FAILURE(announce(kVersion));
    ASSERT_NO_FATAL_FAILURE(putInstaller(kVersion, installerScript(), &m_key));
    ASSERT_NO_FATAL_FAILURE(upgrade(false));
    ASSERT_TRUE(m_server->remove("tools/zendrel/" + installerName(kVersion) + ".sig"));
    ASSERT_TRUE(QMetaObject::invokeMethod(m_tool.get(), "startUpgrade", Qt::QueuedConnection));
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(m_record->aborts, 1);
    EXPECT_FALSE(install());
    EXPECT_FALSE(QFile::exists(marker()));
}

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
    EXPECT_LT(clock.elapsed(), 2500);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_record->aborts, 1);
}

TEST_F(ToolInstallSlow, StopUpgradeEndsTheDownloadAndNothingStarts)
{
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(QMetaObject::invokeMethod(m_tool.get(), "stopUpgrade", Qt::DirectConnection));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_record->aborts == 1; }, 5000));
    EXPECT_LT(clock.elapsed(), 2500);
    EXPECT_FALSE(install());
    EXPECT_FALSE(QFile::exists(marker()));
}

} // namespace
