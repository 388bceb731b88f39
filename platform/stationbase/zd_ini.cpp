#include "zd_ini.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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

bool ownerOnly(const struct stat &st)
{
    return S_ISREG(st.st_mode) && !(st.st_mode & (S_IRWXG | S_IRWXO)) && st.st_uid == geteuid();
}

// Reads one line of at most kMaxLine characters; a longer one is consumed and
// reported as too long. False at the end of the file.
bool readLine(FILE *f, std::string *line, bool *tooLong)
{
    char buf[kMaxLine + 2];
    line->clear();
    *tooLong = false;
    if (!std::fgets(buf, sizeof buf, f))
        return false;
    size_t n = std::strlen(buf);
    if (n > 0 && buf[n - 1] == '\n') {
        line->assign(buf, n - 1);
        return true;
    }
    if (n <= kMaxLine) { // the last line, without its newline
        line->assign(buf, n);
        return true;
    }
    *tooLong = true;
    int c;
    while ((c = std::fgetc(f)) != EOF && c != '\n') {
    }
    return true;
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

Found lookup(const std::string &path, const char *group, const char *key, std::string *value, std::string *why)
{
    // Non-blocking: a FIFO put in the file's place must not hang the reader.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (why)
            *why = std::strerror(errno);
        return Found::NoFile;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !ownerOnly(st)) {
        close(fd);
        return Found::Refused;
    }
    FILE *in = fdopen(fd, "r");
    if (!in) {
        if (why)
            *why = std::strerror(errno);
        close(fd);
        return Found::NoFile;
    }
    std::string line, current;
    bool tooLong = false;
    Found result = Found::NoKey;
    for (size_t lines = 0; lines < kMaxLines && readLine(in, &line, &tooLong); ++lines) {
        if (tooLong)
            continue;
        // A UTF-8 byte-order mark and CR line ends are read past, as by the settings files' reader.
        if (lines == 0 && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
            line.erase(0, 3);
        line = trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            // A group line without "]" is that group, as the settings files' reader takes it.
            auto end = line.find(']');
            current = trim(line.substr(1, end == std::string::npos ? std::string::npos : end - 1));
            continue;
        }
        if (group && current != group)
            continue;
        auto eq = line.find('=');
        if (eq == std::string::npos || trim(line.substr(0, eq)) != key)
            continue;
        *value = trim(line.substr(eq + 1));
        result = Found::Value;
        break;
    }
    std::fill(line.begin(), line.end(), '\0');
    std::fclose(in);
    return result;
}

} // namespace zd_ini
