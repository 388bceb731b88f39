/*
 * Turns a named hex value from the deployment file into raw bytes for C callers. Each call works
 * out the path again and rereads the file through zd_ini::lookup, so nothing is cached. Failures
 * past the argument check share one helper that writes the message and passes the code through.
 */
#include "zd_deploy.h"
#include "zd_ini.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int hexval(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = char(std::tolower((unsigned char)c));
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

int fail(int code, char *err, size_t errlen, const char *what, const char *name, const std::string &path)
{
    if (err && errlen)
        std::snprintf(err, errlen, "deployment value \"%s\": %s (%s)", name, what, path.c_str());
    return code;
}

std::string currentPath()
{
    const char *env = std::getenv("ZENDREL_DEPLOY_CONF");
    return (env && *env) ? std::string(env) : zd_ini::besideProgram("deploy.ini");
}

} // namespace

extern "C" const char *zd_deploy_path(void)
{
    // Kept per thread so that a caller's pointer stays valid while others ask.
    thread_local std::string path;
    // The next call on the same thread rewrites this string, so an earlier pointer must not be
    // used after it.
    path = currentPath();
    return path.c_str();
}

extern "C" int zd_deploy_get_bytes(const char *name, unsigned char *out, size_t len, char *err, size_t errlen)
{
    if (!name || !out || len == 0)
        return ZD_DEPLOY_BAD_ARG;
    // Cleared before the lookup, so the early failure returns already leave zeros.
    std::memset(out, 0, len);
    const std::string path = currentPath();
    std::string hex, why;
    // With a null group the key matches under any heading, and the first match wins.
    switch (zd_ini::lookup(path, nullptr, name, &hex, &why)) {
    case zd_ini::Found::NoFile:
        return fail(ZD_DEPLOY_NO_FILE, err, errlen, ("cannot open the deployment configuration: " + why).c_str(),
                    name, path);
    case zd_ini::Found::Refused:
        return fail(ZD_DEPLOY_REFUSED, err, errlen, zd_ini::kRefusedText, name, path);
    case zd_ini::Found::NoKey:
        break;
    case zd_ini::Found::Value:
        if (hex.size() != len * 2)
            return fail(ZD_DEPLOY_MALFORMED, err, errlen, "wrong length, expected hex digits for the full value", name, path);
        for (size_t i = 0; i < len; ++i) {
            int hi = hexval(hex[2 * i]), lo = hexval(hex[2 * i + 1]);
            if (hi < 0 || lo < 0) {
                // Earlier pairs may already be decoded, so they are wiped again.
                std::memset(out, 0, len);
                return fail(ZD_DEPLOY_MALFORMED, err, errlen, "not hexadecimal", name, path);
            }
            // For "a7", hi is 10 and lo is 7, giving 160 + 7 = 167.
            out[i] = (unsigned char)(hi << 4 | lo);
        }
        return ZD_DEPLOY_OK;
    }
    // Reached only through the NoKey case.
    return fail(ZD_DEPLOY_NO_KEY, err, errlen, "missing from the deployment configuration", name, path);
}
