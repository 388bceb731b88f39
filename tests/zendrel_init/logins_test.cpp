#include "AppConfig.h"
#include "MemoryAppender.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

class LoginsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cuteLogger->registerCategoryAppender(QStringLiteral("main"), &log);
        qputenv("ZENDREL_LOGINS_CONF", file().toLocal8Bit());
    }
    void TearDown() override
    {
        cuteLogger->removeAppender(&log);
        qunsetenv("ZENDREL_LOGINS_CONF");
    }
    QString file() const { return dir.filePath("logins.ini"); }
    void write(const QByteArray &text, QFile::Permissions mode)
    {
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        f.close();
        QFile::setPermissions(file(), mode);
    }

    QTemporaryDir dir;
    MemoryAppender log;
};

const QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

TEST_F(LoginsTest, OwnerOnlyFileGivesBothPairs)
{
    write("[logins]\nDevUserName=abcde\nDevPassword=135790\nStreamProto1UserName=u8char!!\n"
          "StreamProto1Password=0123456789abcdef\n[update]\nuser=x\n",
          kOwnerOnly);
    AppConfig::readLogins();
    EXPECT_EQ(AppConfig::DevUserName, QStringLiteral("abcde"));
    EXPECT_EQ(AppConfig::DevPassword, QStringLiteral("135790"));
    EXPECT_EQ(AppConfig::StreamProto1UserName, QStringLiteral("u8char!!"));
    EXPECT_EQ(AppConfig::StreamProto1Password, QStringLiteral("0123456789abcdef"));
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
}

struct RefusedCase
{
    const char *name;
    QFile::Permissions mode;
    const char *reason;
};

TEST_F(LoginsTest, FileOthersMayReadIsRefusedAndLeavesThePairsEmpty)
{
    const RefusedCase cases[] = {
        {"group may read", kOwnerOnly | QFile::ReadGroup, "refused"},
        {"world may read", kOwnerOnly | QFile::ReadGroup | QFile::ReadOther, "refused"},
        {"group may write", kOwnerOnly | QFile::WriteGroup, "refused"},
    };
    for (const RefusedCase &c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        AppConfig::DevPassword = QStringLiteral("stale");
        write("[logins]\nDevUserName=abcde\nDevPassword=135790\n", c.mode);
        AppConfig::readLogins();
        EXPECT_TRUE(AppConfig::DevUserName.isEmpty());
        EXPECT_TRUE(AppConfig::DevPassword.isEmpty());
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines()[0].startsWith("Warning")) << log.lines()[0].toStdString();
        EXPECT_TRUE(log.lines()[0].contains(c.reason)) << log.lines()[0].toStdString();
        EXPECT_TRUE(log.lines()[0].contains(file())) << log.lines()[0].toStdString();
        EXPECT_FALSE(log.lines()[0].contains("135790"));
    }
}

TEST_F(LoginsTest, MissingFileOrKeyIsWarnedOnce)
{
    AppConfig::readLogins();
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].contains("cannot open")) << log.lines()[0].toStdString();

    log.clear();
    write("[logins]\nDevUserName=abcde\nDevPassword=135790\n", kOwnerOnly);
    AppConfig::readLogins();
    EXPECT_EQ(AppConfig::DevPassword, QStringLiteral("135790"));
    EXPECT_TRUE(AppConfig::StreamProto1UserName.isEmpty());
    ASSERT_EQ(log.lines().size(), 2); // one per missing key
    EXPECT_TRUE(log.lines()[0].contains("StreamProto1UserName")) << log.lines()[0].toStdString();
}

} // namespace
