/*
 * Looks up one login value per call in the ini file and turns each outcome of the lookup into a
 * result code, with a message that names the file, group and key. The path is worked out afresh on
 * each call, so nothing is cached between calls. A value is copied out only when it fits whole,
 * never cut short.
 */
#include "zd_logins.h"
#include "zd_ini.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string currentPath()
{
    const char *env = std::getenv("ZENDREL_LOGINS_CONF");
    // A variable that is set but empty counts as unset.
    return (env && *env) ? std::string(env) : zd_ini::besideProgram("logins.ini");
}

int fail(int code, char *err, size_t errlen, const char *what, const char *group, const char *key,
         const std::string &path)
{
    if (err && errlen)
        std::snprintf(err, errlen, "login value [%s] %s: %s (%s)", group, key, what, path.c_str());
    return code;
}

} // namespace

extern "C" const char *zd_logins_path(void)
{
    // Each thread has its own string, so the returned pointer holds until the same thread calls
    // this again.
    thread_local std::string path;
    path = currentPath();
    return path.c_str();
}

extern "C" int zd_logins_get(const char *group, const char *key, char *out, size_t outlen, char *err,
                             size_t errlen)
{
    // This failure gives no message: `err` is left as it was.
    if (!group || !key || !out || outlen == 0)
        return ZD_LOGINS_BAD_ARG;
    out[0] = '\0';
    const std::string path = currentPath();
    std::string value, why;
    switch (zd_ini::lookup(path, group, key, &value, &why)) {
    case zd_ini::Found::NoFile:
        return fail(ZD_LOGINS_NO_FILE, err, errlen, ("cannot open the login file: " + why).c_str(), group, key,
                    path);
    case zd_ini::Found::Refused:
        return fail(ZD_LOGINS_REFUSED, err, errlen, zd_ini::kRefusedText, group, key, path);
    case zd_ini::Found::NoKey:
        return fail(ZD_LOGINS_NO_KEY, err, errlen, "missing from the login file", group, key, path);
    case zd_ini::Found::Value:
        break;
    }
    // size() leaves out the NUL, so with an outlen of 16 a value of 15 characters fits and one of
    // 16 does not.
    if (value.size() >= outlen) {
        std::fill(value.begin(), value.end(), '\0');
        return fail(ZD_LOGINS_TOO_LONG, err, errlen, "too long", group, key, path);
    }
    std::memcpy(out, value.data(), value.size() + 1);
    std::fill(value.begin(), value.end(), '\0');
    return ZD_LOGINS_OK;
}
