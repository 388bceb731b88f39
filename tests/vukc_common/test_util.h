#pragma once
// Helpers shared by the utility tests: hex texts, random bytes, shell commands
// as independent oracles, and a temporary deployment file.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace vukt {

using Bytes = std::vector<uint8_t>;

inline std::string hex(const Bytes &b)
{
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (uint8_t c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

inline Bytes randomBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto &c : b)
        c = uint8_t(rng());
    return b;
}

// Runs a shell command and returns its standard output.
inline std::string run(const std::string &cmd)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

inline std::string tempFile(const Bytes &content)
{
    char path[] = "/tmp/vukc_test_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return {};
    if (!content.empty() && write(fd, content.data(), content.size()) != ssize_t(content.size()))
        path[0] = '\0';
    close(fd);
    return path;
}

// A deployment file holding the given lines of [deploy], made current for
// zd_deploy_get_bytes; removed again by the destructor.
class DeployFile {
public:
    explicit DeployFile(const std::string &lines)
    {
        std::string text = "[deploy]\n" + lines;
        path_ = tempFile(Bytes(text.begin(), text.end()));
        setenv("ZENDREL_DEPLOY_CONF", path_.c_str(), 1);
    }
    ~DeployFile()
    {
        unlink(path_.c_str());
        unsetenv("ZENDREL_DEPLOY_CONF");
    }
    DeployFile(const DeployFile &) = delete;
    DeployFile &operator=(const DeployFile &) = delete;

private:
    std::string path_;
};

} // namespace vukt
