// What version.ini announces, and versions that must never become a file name or URL.
#include "ToolFixture.h"

#include <QDirIterator>

#include <gtest/gtest.h>

using namespace sulmotest;

namespace {

class ToolVersion : public ToolFixture
{
protected:
    // Queries by name and returns the one announcement.
    ToolRecord::Notice query(bool active)
    {
        // The list of notices must be empty before this call, or the wait ends at once and an old
        // notice is returned.
        EXPECT_TRUE(QMetaObject::invokeMethod(m_tool.get(), "queryLastestVersion", Qt::QueuedConnection,
                                              Q_ARG(bool, active)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !m_record->notices.isEmpty(); }, 30000));
        // value(0) gives a default Notice when none came in time, where an index would be out of
        // range.
        return m_record->notices.value(0);
    }
};

// An empty `version` means that the service must announce no version for this body.
struct VersionIniRow
{
    const char *name;
    const char *body; // %1 the application
    const char *version;
};

// Found by GoogleTest when it prints a parameter; otherwise a failure would show the bytes of the
// struct.
void PrintTo(const VersionIniRow &row, std::ostream *os)
{
    *os << row.name;
}

const VersionIniRow kVersionIni[] = {
    {"WithTheGroup", "[%1]\nversion=V2.0.1.7\nurl=ftp://x\n", "V2.0.1.7"},
    {"LowerCaseV", "[%1]\nversion=v3\n", "v3"},
    {"WithoutTheGroup", "[Other]\nversion=V2.0.1.7\n", ""},
    {"Empty", "", ""},
    {"ParentFolder", "[%1]\nversion=../x\n", ""},
    {"Slash", "[%1]\nversion=V1/2\n", ""},
    {"EmptyVersion", "[%1]\nversion=\n", ""},
    {"FiveNumbers", "[%1]\nversion=V1.2.3.4.5\n", ""},
    {"TenDigits", "[%1]\nversion=V1234567890\n", ""},
    {"LineEnd", "[%1]\nversion=\"V1.2\\n\"\n", ""},
    {"NoLetter", "[%1]\nversion=1.2\n", ""},
    // Lines that are no keys do not hide the keys; the values are still checked.
    {"CommentLine", "# published by the release job\n[%1]\nversion=V2.0.1.7\n", "V2.0.1.7"},
    {"LineWithoutEquals", "[%1]\nnotes for the line\nversion=V2.0.1.7\n", "V2.0.1.7"},
    {"ByteOrderMark", "\xEF\xBB\xBF[%1]\nversion=V2.0.1.7\n", "V2.0.1.7"},
    {"WindowsLineEnds", "[%1]\r\nversion=V2.0.1.7\r\nurl=ftp://x\r\n", "V2.0.1.7"},
    {"AllOfThem", "\xEF\xBB\xBF# note\r\n[%1]\r\nno key here\r\nversion=V2.0.1.7\r\n", "V2.0.1.7"},
    {"CommentAndABadVersion", "# note\n[%1]\nno key here\nversion=../x\n", ""},
};

class ToolVersionIni : public ToolVersion, public ::testing::WithParamInterface<VersionIniRow>
{
};

TEST_P(ToolVersionIni, AnnouncesOnlyAValidVersion)
{
    ASSERT_NO_FATAL_FAILURE(startUpdateServer());
    // arg() puts the application's name into the group, making [%1] into [Zendrel]. Bodies without
    // %1 stay as they are.
    ASSERT_NO_FATAL_FAILURE(putVersionIni(QString::fromUtf8(GetParam().body).arg(kApp).toUtf8()));
    ASSERT_TRUE(m_tool->open(kApp, kArch, false, 60000, 60000));
    // The second round asks the same open service again, and `active` must come back unchanged
    // even when the version is refused. Clearing the notices first is what query() relies on.
    for (bool active : {true, false}) {
        m_record->notices.clear();
        const ToolRecord::Notice n = query(active);
        EXPECT_EQ(n.version, QString::fromUtf8(GetParam().version));
        EXPECT_EQ(n.active, active);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ToolVersionIni, ::testing::ValuesIn(kVersionIni),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ToolVersion, VeryLongVersionIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(startUpdateServer());
    ASSERT_NO_FATAL_FAILURE(announce("V" + QString(299, '1')));
    ASSERT_TRUE(m_tool->open(kApp, kArch, false, 60000, 60000));
    EXPECT_TRUE(query(true).version.isEmpty());
}

TEST_F(ToolVersion, ServerDownAnnouncesNothingAndPassesActiveOn)
{
    const ClosedPort closed;
    ASSERT_NE(closed.port(), 0);
    // The login data has to name the closed port before open() and the query use it.
    writeLogins(closed.port());
    ASSERT_TRUE(m_tool->open(kApp, kArch, false, 60000, 60000));
    // A failed download still produces a notice, so whoever asked gets an answer, with `active`
    // passed on.
    const ToolRecord::Notice n = query(true);
    EXPECT_TRUE(n.version.isEmpty());
    EXPECT_TRUE(n.active);
    EXPECT_TRUE(logged("(tolota) download private com version ini failed!"));
    EXPECT_TRUE(logged("(tolota) query version fail"));
}

TEST_F(ToolVersion, OversizedVersionIniIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(startUpdateServer());
    // The 70000 characters stand in a comment line after a valid group and version, which leaves
    // the size as the reason for refusal.
    ASSERT_NO_FATAL_FAILURE(
        putVersionIni(QStringLiteral("[%1]\nversion=V1\n;%2\n").arg(kApp, QString(70000, 'x')).toUtf8()));
    ASSERT_TRUE(m_tool->open(kApp, kArch, false, 60000, 60000));
    EXPECT_TRUE(query(true).version.isEmpty());
}

// Every file below `dir` with its size, except in the download folder.
QStringList filesOutside(const QString &dir, const QString &downloads)
{
    QStringList found;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        // The added slash keeps a sibling folder whose name merely begins like the download folder
        // in the list.
        if (!f.startsWith(downloads + '/'))
            found << f + ':' + QString::number(it.fileInfo().size());
    }
    // QDirIterator promises no order, and the two lists are compared as a whole.
    found.sort();
    return found;
}

class ToolRefusedVersion : public ToolFixture, public ::testing::WithParamInterface<std::string>
{
};

TEST_P(ToolRefusedVersion, UpgradeAbortsAndWritesNothingOutsideTheDownloadFolder)
{
    ASSERT_NO_FATAL_FAILURE(startUpdateServer());
    ASSERT_NO_FATAL_FAILURE(announce(QString::fromStdString(GetParam())));
    const QString programDir = QCoreApplication::applicationDirPath();
    // Taken before the service opens, so that whatever it writes from then on shows up as a
    // difference.
    const QStringList before = filesOutside(programDir, downloadDir());

    ASSERT_TRUE(m_tool->open(kApp, kArch, false, 60000, 60000));
    ASSERT_TRUE(QMetaObject::invokeMethod(m_tool.get(), "startUpgrade", Qt::QueuedConnection));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_record->aborts == 1; }, 30000));
    EXPECT_TRUE(logged("(tolota) download version fail"));
    // Starts as true so that the false below must come from install(), which has nothing to
    // install after the abort.
    bool installed = true;
    ASSERT_TRUE(QMetaObject::invokeMethod(m_tool.get(), "install", Qt::BlockingQueuedConnection,
                                          Q_RETURN_ARG(bool, installed)));
    EXPECT_FALSE(installed);

    EXPECT_EQ(filesOutside(programDir, downloadDir()), before);
    // One folder above the program's lies outside the walk of filesOutside(), so a file that
    // "../x" could lead to is looked for by name.
    EXPECT_FALSE(QFile::exists(QFileInfo(programDir).absolutePath() + "/x.run"));
    // version.ini is there because it must be fetched before its version can be refused; the
    // listing includes folders, so a version taken as a folder name would show too.
    EXPECT_EQ(QDir(downloadDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"version.ini"});
    EXPECT_TRUE(m_record->progress.isEmpty());
}

// The versions hold characters that a test name may not, and one is empty, so the cases are named
// by index, Case0 to Case7.
INSTANTIATE_TEST_SUITE_P(Versions, ToolRefusedVersion,
                         // The last two: 300 characters, and a line end written as an INI escape.
                         ::testing::Values("../x", "V1/2", "", "V1.2/../../../x", "V1 2", "V1.2.3.4.5",
                                           "V" + std::string(299, '1'), "\"V1.2\\n\""),
                         [](const auto &info) { return "Case" + std::to_string(info.index); });

} // namespace
