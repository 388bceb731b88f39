#include "zd_ini.h"

#include <cctype>
#include <climits>
#include <fstream>
#include <unistd.h>

namespace zd_ini {
namespace {

constexpr size_t kMaxLine = 4096;
constexpr size_t kMaxLines = 1000;

std::string trim(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace((unsigned char)s[b]))
        ++b;
    while (e > b && std::isspace((unsigned char)s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

} // namespace

std::string besideProgram(const char *name)
{
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return std::string("config/") + name;
    std::string exe(buf, size_t(n));
    auto slash = exe.rfind('/');
    return (slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) + "/config/" + name;
}

Found lookup(const std::string &path, const char *group, const char *key, std::string *value)
{
    std::ifstream in(path);
    if (!in)
        return Found::NoFile;
    std::string line, current;
    size_t lines = 0;
    while (lines++ < kMaxLines && std::getline(in, line)) {
        if (line.size() > kMaxLine)
            continue;
        line = trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            auto end = line.find(']');
            current = end == std::string::npos ? std::string() : trim(line.substr(1, end - 1));
            continue;
        }
        if (group && current != group)
            continue;
        auto eq = line.find('=');
        if (eq == std::string::npos || trim(line.substr(0, eq)) != key)
            continue;
        *value = trim(line.substr(eq + 1));
        return Found::Value;
    }
    return Found::NoKey;
}

} // namespace zd_ini
