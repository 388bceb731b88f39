#pragma once
// Helpers of the transport tests: a private network namespace, free loopback
// ports, a camera-side raw socket, the peer process and waiting with a bound.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace udptest {

// Runs the test process in a network namespace of its own with only a
// loopback interface, when allowed; otherwise stays on the host's loopback.
inline void enter_private_netns()
{
    if (unshare(CLONE_NEWNET) != 0)
        return;
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    if (ioctl(s, SIOCGIFFLAGS, &ifr) == 0) {
        ifr.ifr_flags |= IFF_UP;
        ioctl(s, SIOCSIFFLAGS, &ifr);
    }
    close(s);
}

// Threads of this process.
inline int thread_count()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/task")) {
        while (dirent *e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

inline uint32_t loopback_ip()
{
    return 127u | (1u << 24); // 127.0.0.1, first octet lowest
}

inline bool wait_until(const std::function<bool()> &cond, int ms = 10000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
}

// A plain UDP socket on 127.0.0.1 standing in for a camera.
class RawSocket {
public:
    RawSocket()
    {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        struct sockaddr_in sa;
        memset(&sa, 0, sizeof sa);
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        socklen_t l = sizeof sa;
        getsockname(fd_, reinterpret_cast<sockaddr *>(&sa), &l);
        port_ = ntohs(sa.sin_port);
    }
    ~RawSocket() { close(fd_); }
    uint16_t port() const { return port_; }
    // One datagram within ms, with its source port; empty on time-out.
    std::string recv(int ms, uint16_t *from = nullptr)
    {
        struct pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            return {};
        char buf[70000];
        struct sockaddr_in sa;
        socklen_t l = sizeof sa;
        ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&sa), &l);
        if (n < 0)
            return {};
        if (from)
            *from = ntohs(sa.sin_port);
        return std::string(buf, (size_t)n);
    }
    void send_to(uint16_t port, const std::string &data)
    {
        struct sockaddr_in sa;
        memset(&sa, 0, sizeof sa);
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(port);
        sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

inline uint16_t free_udp_port()
{
    RawSocket s;
    return s.port();
}

// The server-mode transport in a second process; its report lines are kept.
class PeerProcess {
public:
    PeerProcess(const char *path, uint16_t port)
    {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            std::string p = std::to_string(port);
            execl(path, path, p.c_str(), (char *)nullptr);
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        reader_ = std::thread([this] { read_lines(); });
    }
    ~PeerProcess() { stop(); }
    // Closes its input and waits for it; its exit status.
    int stop()
    {
        if (pid_ <= 0)
            return -1;
        close(stdin_);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        if (reader_.joinable())
            reader_.join();
        close(stdout_);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::vector<std::string> lines_with(const std::string &prefix)
    {
        std::lock_guard<std::mutex> g(m_);
        std::vector<std::string> r;
        for (auto &l : lines_)
            if (l.compare(0, prefix.size(), prefix) == 0)
                r.push_back(l);
        return r;
    }

private:
    void read_lines()
    {
        std::string cur;
        char c;
        while (read(stdout_, &c, 1) == 1) {
            if (c != '\n') {
                cur += c;
                continue;
            }
            std::lock_guard<std::mutex> g(m_);
            lines_.push_back(cur);
            cur.clear();
        }
    }
    pid_t pid_ = -1;
    int stdin_ = -1, stdout_ = -1;
    std::thread reader_;
    std::mutex m_;
    std::vector<std::string> lines_;
};

} // namespace udptest
