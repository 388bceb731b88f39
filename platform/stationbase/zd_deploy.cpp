#include "zd_deploy.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

constexpr size_t kMaxLine = 4096;
constexpr size_t kMaxLines = 1000;

std::string defaultPath()
{
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "config/deploy.ini";
    std::string exe(buf, size_t(n));
    auto slash = exe.rfind('/');
    return (slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) + "/config/deploy.ini";
}

std::string trim(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace((unsigned char)s[b]))
        ++b;
    while (e > b && std::isspace((unsigned char)s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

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
    return (env && *env) ? std::string(env) : defaultPath();
}

} // namespace

extern "C" const char *zd_deploy_path(void)
{
    // Kept per thread so that a caller's pointer stays valid while others ask.
    thread_local std::string path;
    path = currentPath();
    return path.c_str();
}

extern "C" int zd_deploy_get_bytes(const char *name, unsigned char *out, size_t len, char *err, size_t errlen)
{
    if (!name || !out || len == 0)
        return ZD_DEPLOY_BAD_ARG;
    std::memset(out, 0, len);
    const std::string path = currentPath();
    std::ifstream in(path);
    if (!in)
        return fail(ZD_DEPLOY_NO_FILE, err, errlen, "cannot open the deployment configuration", name, path);

    std::string line;
    size_t lines = 0;
    while (lines++ < kMaxLines && std::getline(in, line)) {
        if (line.size() > kMaxLine)
            continue;
        line = trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[')
            continue;
        auto eq = line.find('=');
        if (eq == std::string::npos || trim(line.substr(0, eq)) != name)
            continue;
        std::string hex = trim(line.substr(eq + 1));
        if (hex.size() != len * 2)
            return fail(ZD_DEPLOY_MALFORMED, err, errlen, "wrong length, expected hex digits for the full value", name, path);
        for (size_t i = 0; i < len; ++i) {
            int hi = hexval(hex[2 * i]), lo = hexval(hex[2 * i + 1]);
            if (hi < 0 || lo < 0) {
                std::memset(out, 0, len);
                return fail(ZD_DEPLOY_MALFORMED, err, errlen, "not hexadecimal", name, path);
            }
            out[i] = (unsigned char)(hi << 4 | lo);
        }
        return ZD_DEPLOY_OK;
    }
    return fail(ZD_DEPLOY_NO_KEY, err, errlen, "missing from the deployment configuration", name, path);
}
