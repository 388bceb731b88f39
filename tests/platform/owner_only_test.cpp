// Both value files (deployment keys, logins) follow one rule: read only when
// the opened file is a regular file of this user that only its owner may read.
#include "zd_deploy.h"
#include "zd_logins.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One row per reader, so that a single test body can run the same cases on both. Each library has
// its own result codes, hence the three code fields.
struct ValueFile
{
    const char *name;
    const char *env;
    const char *text;
    // Reads the file's one value; the code and the error text.
    int (*read)(std::string *err);
    int ok, refused, noFile;
};

int readDeploy(std::string *err)
{
    // Sixteen bytes match the 32 hex digits in the table below. The key itself is dropped, as the
    // test looks at the code and the error text.
    unsigned char key[16];
    char e[512] = "";
    const int rc = zd_deploy_get_bytes("packetKey", key, sizeof key, e, sizeof e);
    *err = e;
    return rc;
}

int readLogins(std::string *err)
{
    char value[64];
    char e[512] = "";
    const int rc = zd_logins_get("logins", "DevPassword", value, sizeof value, e, sizeof e);
    *err = e;
    return rc;
}

// Both values contain the digits 0102030405, which lets the test search either reader's error text
// for a leaked value with one string.
const ValueFile kFiles[] = {
    {"deployment keys", "ZENDREL_DEPLOY_CONF", "[deploy]\npacketKey=000102030405060708090a0b0c0d0e0f\n", readDeploy,
     ZD_DEPLOY_OK, ZD_DEPLOY_REFUSED, ZD_DEPLOY_NO_FILE},
    {"logins", "ZENDREL_LOGINS_CONF", "[logins]\nDevPassword=0102030405-pw\n", readLogins, ZD_LOGINS_OK,
     ZD_LOGINS_REFUSED, ZD_LOGINS_NO_FILE},
};

enum class Make { File, Fifo, Folder };

struct ModeCase
{
    const char *name;
    Make make;
    mode_t mode;
    bool otherOwner;
    bool accepted;
};

// 0620 gives the group writing but no reading, and is still refused. The FIFO and the folder have
// no bits for group or others, so their type alone must cause the refusal.
const ModeCase kCases[] = {
    {"0600", Make::File, 0600, false, true},
    {"0400", Make::File, 0400, false, true},
    {"0644", Make::File, 0644, false, false},
    {"0640", Make::File, 0640, false, false},
    {"0604", Make::File, 0604, false, false},
    {"0620", Make::File, 0620, false, false},
    {"0600 of another user", Make::File, 0600, true, false},
    {"a FIFO", Make::Fifo, 0600, false, false},
    {"a folder", Make::Folder, 0700, false, false},
};

class OwnerOnly : public ::testing::Test
{
protected:
    // A private folder is made rather than a file, because the path inside it becomes a file, a
    // FIFO or a folder in turn.
    void SetUp() override
    {
        char tmpl[] = "/tmp/zd-owner-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir + "/values.ini";
    }
    void TearDown() override
    {
        // unlink removes a file or FIFO and rmdir an empty folder; the call that does not fit
        // fails and is ignored. The path must be gone before its parent can be removed.
        unlink(path.c_str());
        rmdir(path.c_str());
        rmdir(dir.c_str());
    }
    // Replaces whatever the previous case left at the path. The text is used for regular files
    // alone. A failed assertion returns from this helper, not from the calling test.
    void make(const ModeCase &c, const char *text)
    {
        unlink(path.c_str());
        rmdir(path.c_str());
        switch (c.make) {
        case Make::File:
            std::ofstream(path) << text;
            break;
        case Make::Fifo:
            ASSERT_EQ(mkfifo(path.c_str(), c.mode), 0);
            break;
        case Make::Folder:
            ASSERT_EQ(mkdir(path.c_str(), c.mode), 0);
            break;
        }
        // The umask can strip bits at creation, so the exact mode is set afterwards.
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        // The tests run as root in CI, which may give the file away.
        if (c.otherOwner) {
            ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0) << "giving a file to another user needs root";
        }
    }
    std::string dir, path;
};

TEST_F(OwnerOnly, BothValueFilesAreReadOnlyWhenTheirOwnerAloneMayReadThem)
{
    for (const ValueFile &f : kFiles) {
        setenv(f.env, path.c_str(), 1);
        for (const ModeCase &c : kCases) {
            SCOPED_TRACE(std::string(f.name) + ", " + c.name);
            make(c, f.text);
            std::string err;
            // The FIFO has no writer, so a reader that opened it in blocking mode would hang here.
            // Under root, opening succeeds whatever the mode bits say, so a refusal has to come
            // from the reader's own check.
            const int rc = f.read(&err);
            if (c.accepted) {
                EXPECT_EQ(rc, f.ok) << err;
                continue;
            }
            EXPECT_EQ(rc, f.refused) << err;
            EXPECT_NE(err.find("refused: the file must be a regular file of this user that only its owner may "
                               "read (mode 0600)"),
                      std::string::npos)
                << err;
            EXPECT_NE(err.find(path), std::string::npos) << err;
            EXPECT_EQ(err.find("0102030405"), std::string::npos) << err;
        }
        // The last case leaves a folder, hence both calls before the missing-file check.
        unlink(path.c_str());
        rmdir(path.c_str());
        std::string err;
        EXPECT_EQ(f.read(&err), f.noFile);
        EXPECT_NE(err.find("No such file or directory"), std::string::npos) << err;
        unsetenv(f.env);
    }
}

} // namespace
