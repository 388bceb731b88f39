/*
 * Writes small INI texts to a temporary file and checks what zd_logins_get returns for them: the
 * code, the output buffer and the error text. The fixture names the environment variable, its base
 * creates the file, and each case rewrites the content and mode before the lookup. The cases cover
 * group matching, file modes, short buffers, a missing file, and byte-order marks or CRLF line
 * ends.
 */
#include "zd_logins.h"
#include "temp_conf_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class LoginsFile : public TempConfFile
{
protected:
    LoginsFile() : TempConfFile("ZENDREL_LOGINS_CONF") {}
    // Hides the base's one-argument write. The stream truncates the existing file but leaves its
    // mode alone, so the mode is set on every call.
    void write(const std::string &text, mode_t mode)
    {
        TempConfFile::write(text);
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
    }
};

// DevPassword stands in both groups with different values, so a lookup that ignored the group
// would return the wrong one. The first entry has spaces around the equals sign, the others have
// none.
const char kFile[] = "[logins]\nDevUserName = admin\nDevPassword=S3cret-pw\n"
                     "[update]\nDevPassword=other-group\nhost=127.0.0.1\n";

} // namespace

TEST_F(LoginsFile, ReadsTheKeyOfItsGroupOnly)
{
    write(kFile, 0600);
    struct Case { const char *group, *key; int code; const char *value; };
    const Case cases[] = {
        {"logins", "DevUserName", ZD_LOGINS_OK, "admin"},
        {"logins", "DevPassword", ZD_LOGINS_OK, "S3cret-pw"},
        {"update", "DevPassword", ZD_LOGINS_OK, "other-group"},
        {"logins", "host", ZD_LOGINS_NO_KEY, ""},
        {"onvif", "DevUserName", ZD_LOGINS_NO_KEY, ""},
    };
    for (const Case &c : cases) {
        // Filled beforehand, so that an expected empty string proves the call cleared the buffer
        // when it found no key.
        char out[64] = "junk";
        char err[256] = "";
        EXPECT_EQ(zd_logins_get(c.group, c.key, out, sizeof out, err, sizeof err), c.code) << c.group << c.key;
        EXPECT_STREQ(out, c.value);
    }
}

TEST_F(LoginsFile, RefusesFilesOthersMayReadAndNeverShowsAValue)
{
    struct Case { mode_t mode; int code; };
    // 0602 grants others writing without reading and is refused too. 0400 stands last because a
    // user other than root could not reopen such a file to write the next case.
    const Case cases[] = {{0644, ZD_LOGINS_REFUSED}, {0640, ZD_LOGINS_REFUSED}, {0602, ZD_LOGINS_REFUSED},
                          {0400, ZD_LOGINS_OK}};
    for (const Case &c : cases) {
        write(kFile, c.mode);
        char out[64] = "junk";
        char err[256] = "";
        EXPECT_EQ(zd_logins_get("logins", "DevPassword", out, sizeof out, err, sizeof err), c.code) << c.mode;
        if (c.code != ZD_LOGINS_OK) {
            EXPECT_STREQ(out, "");
            EXPECT_NE(std::string(err).find("DevPassword"), std::string::npos);
            EXPECT_NE(std::string(err).find(path), std::string::npos);
        }
        // Checked for the accepted mode as well: the error buffer must not carry the value even on
        // success.
        EXPECT_EQ(std::string(err).find("S3cret"), std::string::npos);
    }
    chmod(path.c_str(), 0600);

    // Five bytes hold four characters and the terminator, while the value has nine characters. The
    // result must be empty, not the cut "S3cr", and the error text must not show that part either.
    char small[5] = "junk";
    char err[256] = "";
    EXPECT_EQ(zd_logins_get("logins", "DevPassword", small, sizeof small, err, sizeof err), ZD_LOGINS_TOO_LONG);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(std::string(err).find("S3cr"), std::string::npos);

    unlink(path.c_str());
    EXPECT_EQ(zd_logins_get("logins", "DevPassword", small, sizeof small, nullptr, 0), ZD_LOGINS_NO_FILE);
    // The file is still gone here, so a null group is reported ahead of the missing file. The
    // calls also pass a null error buffer of size 0.
    EXPECT_EQ(zd_logins_get(nullptr, "DevPassword", small, sizeof small, nullptr, 0), ZD_LOGINS_BAD_ARG);
    EXPECT_STREQ(zd_logins_path(), path.c_str());
}

TEST_F(LoginsFile, ReadsFilesSavedWithAByteOrderMarkOrCrLfEnds)
{
    struct Case { const char *name, *text; };
    // In the last case the unclosed "[logins" line must still start its group: if it were skipped,
    // DevPassword could come out as "other" from the group before.
    const Case cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF[logins]\nDevUserName=admin\nDevPassword=S3cret-pw\n"},
        {"CRLF", "[logins]\r\nDevUserName=admin\r\nDevPassword=S3cret-pw\r\n"},
        {"both", "\xEF\xBB\xBF[logins]\r\nDevUserName=admin\r\nDevPassword=S3cret-pw\r\n"},
        {"group line without ]", "[update]\nDevPassword=other\n[logins\nDevUserName=admin\nDevPassword=S3cret-pw\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write(c.text, 0600);
        for (const auto &kv : {std::make_pair("DevUserName", "admin"), std::make_pair("DevPassword", "S3cret-pw")}) {
            char out[64] = "junk";
            char err[256] = "";
            EXPECT_EQ(zd_logins_get("logins", kv.first, out, sizeof out, err, sizeof err), ZD_LOGINS_OK) << err;
            EXPECT_STREQ(out, kv.second);
        }
    }
}
