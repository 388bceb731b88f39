#pragma once
// Small pieces both client benchmarks share: the clock, percentiles, a
// throw-away deployment with fresh keys, child processes spoken to over
// pipes, CPU time and the private network namespace with its loss rule.
#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "vukc_api.h"

namespace bench {

// The password of the benchmarks' camera.
constexpr const char *kPassword = "benchpw";

inline uint64_t nowUs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000u + (uint64_t)ts.tv_nsec / 1000u;
}

// q in [0, 1] of the samples (sorted in place); 0 when there are none.
inline double percentile(std::vector<uint64_t> &v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t i = (size_t)(q * (double)(v.size() - 1) + 0.5);
    return (double)v[std::min(i, v.size() - 1)];
}

inline bool readAll(int fd, uint8_t *p, size_t n)
{
    while (n) {
        const ssize_t k = read(fd, p, n);
        if (k <= 0)
            return false;
        p += k;
        n -= (size_t)k;
    }
    return true;
}

inline bool writeAll(int fd, const uint8_t *p, size_t n)
{
    while (n) {
        const ssize_t k = write(fd, p, n);
        if (k <= 0)
            return false;
        p += k;
        n -= (size_t)k;
    }
    return true;
}

inline std::string randomHex(size_t bytes)
{
    std::string out;
    std::ifstream r("/dev/urandom", std::ios::binary);
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < bytes; ++i) {
        const unsigned c = (unsigned)(unsigned char)r.get();
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A temporary folder with a deployment file of fresh keys (the process's
// ZENDREL_DEPLOY_CONF points at it) and the camera's password file.
class Workdir {
public:
    explicit Workdir(const std::string &password)
    {
        char tmpl[] = "/tmp/zdbench_XXXXXX";
        if (!mkdtemp(tmpl))
            return;
        dir_ = tmpl;
        std::ofstream(deploy()) << "[deploy]\npacketKey=" << randomHex(16) << "\npasswordKey=" << randomHex(16) << "\n";
        std::ofstream(passwordFile()) << password << "\n";
        chmod(deploy().c_str(), 0600); // the library reads only an owner-only file
        setenv("ZENDREL_DEPLOY_CONF", deploy().c_str(), 1);
    }
    ~Workdir()
    {
        for (const std::string &f : {deploy(), passwordFile(), record()})
            unlink(f.c_str());
        rmdir(dir_.c_str());
    }
    bool ok() const { return !dir_.empty(); }
    std::string deploy() const { return dir_ + "/deploy.ini"; }
    std::string passwordFile() const { return dir_ + "/pass.txt"; }
    std::string record() const { return dir_ + "/requests.jsonl"; }

private:
    std::string dir_;
};

inline uint16_t freePort(int type)
{
    int s = socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t l = sizeof a;
    bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &l);
    close(s);
    return ntohs(a.sin_port);
}

// A TCP socket listening on 127.0.0.1 at a free port, given in port.
inline int listenLoopback(uint16_t &port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t l = sizeof a;
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    listen(fd, 64);
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &l);
    port = ntohs(a.sin_port);
    return fd;
}

// A TCP connection to 127.0.0.1:port without send delay; -1 when refused.
inline int connectLoopback(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A number of the last line of the camera's request record ("peer", "len").
inline long long lastRecorded(const std::string &record, const std::string &key)
{
    std::ifstream f(record);
    std::string line, last;
    while (std::getline(f, line))
        last = line;
    const std::string k = "\"" + key + "\":";
    const size_t at = last.find(k);
    return at == std::string::npos ? -1 : strtoll(last.c_str() + at + k.size(), nullptr, 10);
}

// A client session to the camera at 127.0.0.1:port (command protocol and
// login version 2).
inline int connectCamera(uint16_t port, void **session)
{
    vukc_connect_param_s c{};
    c.version = 0x00020002;
    strcpy(c.server_ip, "127.0.0.1");
    c.server_port = port;
    strcpy(c.username, "admin");
    strcpy(c.password, kPassword);
    c.timeout = 5;
    return vukc_connect(&c, session);
}

// A child process with its standard input and output on pipes; it gets
// SIGTERM when this process ends.
class Child {
public:
    explicit Child(const std::vector<std::string> &args)
    {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            dup2(in[0], 0);
            dup2(out[1], 1);
            std::vector<char *> argv;
            for (const std::string &a : args)
                argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ~Child()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            for (int i = 0; i < 300 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
                usleep(10000);
            if (waitpid(pid_, nullptr, WNOHANG) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
        if (in_ >= 0)
            close(in_);
        if (out_ >= 0)
            close(out_);
    }
    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void say(const std::string &line)
    {
        const std::string l = line + "\n";
        if (write(in_, l.data(), l.size()) < 0)
            perror("write to child");
    }
    // The next output line that starts with prefix, within ms; empty if none.
    std::string waitLine(const std::string &prefix, int ms)
    {
        const uint64_t end = nowUs() + (uint64_t)ms * 1000u;
        for (;;) {
            size_t nl;
            while ((nl = buf_.find('\n')) != std::string::npos) {
                std::string line = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                if (line.compare(0, prefix.size(), prefix) == 0)
                    return line;
            }
            const uint64_t now = nowUs();
            if (now >= end)
                return {};
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, (int)((end - now) / 1000u) + 1) <= 0)
                continue;
            char b[4096];
            const ssize_t n = read(out_, b, sizeof b);
            if (n <= 0)
                return {};
            buf_.append(b, (size_t)n);
        }
    }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string buf_;
};

#ifdef TESTCAM_PATH
// The test camera on 127.0.0.1:port with the work folder's keys and
// password, and any further arguments.
inline std::unique_ptr<Child> startCamera(const Workdir &wd, uint16_t port, std::vector<std::string> extra = {})
{
    std::vector<std::string> args = {TESTCAM_PATH, "--port", std::to_string(port), "--deploy", wd.deploy(),
                                      "--password-file", wd.passwordFile()};
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<Child>(args);
}
#endif

// User and system CPU seconds of this process so far.
inline double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (double)u.ru_utime.tv_sec + (double)u.ru_utime.tv_usec / 1e6 + (double)u.ru_stime.tv_sec +
           (double)u.ru_stime.tv_usec / 1e6;
}

// User and system CPU seconds of another process so far (0 if unknown).
inline double cpuSecondsOf(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(f, stat);
    // Fields after the parenthesised name: state is the 3rd, utime the 14th.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14)
            utime = strtoull(field.c_str(), nullptr, 10);
        if (i == 15)
            stime = strtoull(field.c_str(), nullptr, 10);
    }
    return (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
}

// Moves this process into a network namespace of its own with only its
// loopback up (MTU 1500, no segmentation offload, so a dropped datagram or
// segment is one wire-sized packet). false when not allowed (not root).
inline bool enterPrivateNetns()
{
    if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0)
        return false;
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    ifr.ifr_mtu = 1500;
    ioctl(s, SIOCSIFMTU, &ifr);
    bool up = false;
    if (ioctl(s, SIOCGIFFLAGS, &ifr) == 0) {
        ifr.ifr_flags |= IFF_UP;
        up = ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    }
    close(s);
    if (system("ethtool -K lo tso off gso off gro off >/dev/null 2>&1") != 0)
        fprintf(stderr, "note: ethtool missing or refused; loopback keeps segmentation offload\n");
    return up;
}

// Drops pct % of the packets arriving in this namespace (both directions of
// loopback traffic pass the input hook once). On input, not output: a drop
// on output is reported to the sending socket, which real loss is not.
// 0 removes the rule. Only inside the namespace of enterPrivateNetns.
inline bool setLoss(int pct)
{
    if (system("nft delete table inet zdbench >/dev/null 2>&1") != 0) {
        // none was there
    }
    if (pct <= 0)
        return true;
    const std::string cmd = "nft add table inet zdbench && "
                            "nft add chain inet zdbench in '{ type filter hook input priority 0; }' && "
                            "nft add rule inet zdbench in numgen random mod 100 '<' " +
                            std::to_string(pct) + " drop";
    return system(cmd.c_str()) == 0;
}

// A broken pipe to a child is an error result, not the end; the benchmark
// runs in a network namespace of its own when it may.
inline void prepareProcess()
{
    signal(SIGPIPE, SIG_IGN);
    if (enterPrivateNetns())
        printf("running in a private network namespace\n");
}

} // namespace bench
