/*
 * Reads logins files through AppConfig::readLogins() and compares the returned problem lines and
 * the static AppConfig fields with what was written. The fixture points ZENDREL_LOGINS_CONF at a
 * file in a temporary directory of each test's own and collects the log in memory, so a test can
 * also see that reading logs nothing. The fields outlive a test, so values of an earlier read may
 * still stand when the next one begins.
 */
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
        // The logger holds the address of a fixture member, so the appender is taken out before
        // that member is destroyed.
        cuteLogger->removeAppender(&log);
        qunsetenv("ZENDREL_LOGINS_CONF");
    }
    QString file() const { return dir.filePath("logins.ini"); }
    // A failed ASSERT in here ends only this helper; the calling test goes on.
    void write(const QByteArray &text, QFile::Permissions mode)
    {
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        f.close();
        // Set explicitly on each write, since reopening a file left by an earlier pass keeps its
        // old mode.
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
    EXPECT_EQ(AppConfig::readLogins(), QStringList());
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
        // Stands for a value of an earlier read: a refused file has to clear it, not just set
        // nothing.
        AppConfig::DevPassword = QStringLiteral("stale");
        write("[logins]\nDevUserName=abcde\nDevPassword=135790\n", c.mode);
        const QStringList problems = AppConfig::readLogins();
        EXPECT_TRUE(AppConfig::DevUserName.isEmpty());
        EXPECT_TRUE(AppConfig::DevPassword.isEmpty());
        ASSERT_EQ(problems.size(), 1);
        EXPECT_TRUE(problems[0].contains(c.reason)) << problems[0].toStdString();
        EXPECT_TRUE(problems[0].contains(file())) << problems[0].toStdString();
        // The line names the file but must not repeat the password found in it.
        EXPECT_FALSE(problems[0].contains("135790"));
        EXPECT_TRUE(log.lines().isEmpty()) << "the start reports them, once";
    }
}

TEST_F(LoginsTest, MissingFileGivesOneLineAndMissingKeysOneEach)
{
    // Nothing has been written yet, so the path names no file.
    QStringList problems = AppConfig::readLogins();
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].contains("cannot open")) << problems[0].toStdString();

    write("[logins]\nDevUserName=abcde\nDevPassword=135790\n", kOwnerOnly);
    problems = AppConfig::readLogins();
    EXPECT_EQ(AppConfig::DevPassword, QStringLiteral("135790"));
    EXPECT_TRUE(AppConfig::StreamProto1UserName.isEmpty());
    ASSERT_EQ(problems.size(), 2); // one per missing key
    EXPECT_TRUE(problems[0].contains("StreamProto1UserName")) << problems[0].toStdString();
    EXPECT_TRUE(problems[1].contains("StreamProto1Password")) << problems[1].toStdString();
}

} // namespace
