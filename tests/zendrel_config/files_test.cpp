/*
 * Checks how AppConfig resolves a settings file name and how it moves such a file, comparing the
 * move's result with what is left on disk.
 */
#include "config_fixture.h"

#include <QCoreApplication>
#include <QDir>

namespace {

TEST_F(ConfigTest, PathRule)
{
    const QString app = QCoreApplication::applicationDirPath();
    // Only names under "./config/" are anchored to the application's folder; a bare "x.ini" gains
    // "./" and so stays relative to the working directory.
    const struct { QString in, out; } cases[] = {
        {"./config/x.ini", app + "/config/x.ini"},
        {"./config/sub/x.ini", app + "/config/sub/x.ini"},
        {"./x.ini", "./x.ini"},
        {"x.ini", "./x.ini"},
        {"/abs/dir/x.ini", "/abs/dir/x.ini"},
        {"rel/x.ini", "rel/x.ini"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AppConfig::resolvePath(c.in), c.out) << c.in.toStdString();
}

TEST_F(ConfigTest, MoveFileIntoANewFolder)
{
    writeText("printer.ini", "[Printer]\nLabelWidth=44\n");
    // The target folder does not exist yet, so the move has to create it.
    ASSERT_TRUE(AppConfig::moveFile(path("printer.ini"), path("config/printer.ini")));
    EXPECT_FALSE(QFile::exists(path("printer.ini")));
    EXPECT_EQ(readText("config/printer.ini"), QStringLiteral("[Printer]\nLabelWidth=44\n"));
}

TEST_F(ConfigTest, MoveFileKeepsAnExistingTargetAndRemovesTheSource)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath("config"));
    // The two texts differ so that the final read shows which file survived.
    writeText("printer.ini", "old");
    writeText("config/printer.ini", "current");
    ASSERT_TRUE(AppConfig::moveFile(path("printer.ini"), path("config/printer.ini")));
    EXPECT_FALSE(QFile::exists(path("printer.ini")));
    EXPECT_EQ(readText("config/printer.ini"), QStringLiteral("current"));
}

TEST_F(ConfigTest, MoveFileWithoutASourceDoesNothing)
{
    EXPECT_FALSE(AppConfig::moveFile(path("printer.ini"), path("config/printer.ini")));
    // A missing source must be noticed before the target folder is created.
    EXPECT_FALSE(QDir(path("config")).exists());
}

TEST_F(ConfigTest, MoveFileThatCannotCopyKeepsTheSource)
{
    writeText("printer.ini", "only copy");
    // A regular file holds the folder's name, so "blocker/printer.ini" cannot be created, whatever
    // the user's permissions.
    writeText("blocker", "a file where a folder should be");
    EXPECT_FALSE(AppConfig::moveFile(path("printer.ini"), path("blocker/printer.ini")));
    EXPECT_EQ(readText("printer.ini"), QStringLiteral("only copy"));
    EXPECT_EQ(warnings().size(), 1);
}

} // namespace
