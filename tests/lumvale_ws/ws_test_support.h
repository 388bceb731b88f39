#pragma once
// Helpers of the WebSocket transport tests: a child process spoken to by
// lines, a raw TCP socket standing in for a peer, free ports, and waiting with
// a bound.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "udp_test_support.h"
#include "ws_service.h"

namespace wstest {

using udptest::loopback_ip;
using udptest::wait_until;

// The Debian interpreter that has python3-websockets (not any other python
// first on the PATH).
constexpr const char *kPython = "/usr/bin/python3";

inline uint16_t free_tcp_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    socklen_t l = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &l);
    close(fd);
    return ntohs(sa.sin_port);
}

// A child process; its stdout lines are kept, lines can be written to its stdin.
class Child {
public:
    explicit Child(const std::vector<std::string> &args)
    {
        std::vector<char *> argv;
        std::vector<std::string> a = args;
        for (auto &s : a)
            argv.push_back(&s[0]);
        argv.push_back(nullptr);
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        reader_ = std::thread([this] { read_lines(); });
    }
    ~Child()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            wait_exit();
        }
        if (reader_.joinable())
            reader_.join();
        if (stdin_ >= 0)
            close(stdin_);
        if (stdout_ >= 0)
            close(stdout_);
    }
    bool started() const { return pid_ > 0; }
    void say(const std::string &line)
    {
        std::string l = line + "\n";
        if (write(stdin_, l.data(), l.size()) != (ssize_t)l.size())
            return;
    }
    void close_input()
    {
        close(stdin_);
        stdin_ = -1;
    }
    void signal(int sig) { kill(pid_, sig); }
    // Waits for the process to end; its exit status (-1 when killed or none).
    int wait_exit()
    {
        if (pid_ <= 0)
            return -1;
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The first line beginning with prefix, waiting up to ms; empty on time-out.
    std::string wait_line(const std::string &prefix, int ms = 10000)
    {
        std::unique_lock<std::mutex> g(m_);
        std::string found;
        cv_.wait_for(g, std::chrono::milliseconds(ms), [&] {
            for (auto &l : lines_)
                if (l.compare(0, prefix.size(), prefix) == 0) {
                    found = l;
                    return true;
                }
            return ended_;
        });
        return found;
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
    size_t count(const std::string &prefix) { return lines_with(prefix).size(); }

private:
    void read_lines()
    {
        std::string cur;
        char buf[4096];
        ssize_t n;
        while ((n = read(stdout_, buf, sizeof buf)) > 0) {
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] != '\n') {
                    cur += buf[i];
                    continue;
                }
                std::lock_guard<std::mutex> g(m_);
                lines_.push_back(cur);
                cur.clear();
                cv_.notify_all();
            }
        }
        std::lock_guard<std::mutex> g(m_);
        ended_ = true;
        cv_.notify_all();
    }
    pid_t pid_ = -1;
    int stdin_ = -1, stdout_ = -1;
    std::thread reader_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
    bool ended_ = false;
};

// The Python peer (ws_peer.py) as a server; port() once it listens.
class PythonServer : public Child {
public:
    explicit PythonServer(int rcvbuf = 0, bool ping = true)
        : Child({kPython, WS_PEER_SCRIPT, "server", std::to_string(rcvbuf), ping ? "ping" : "noping"})
    {
        // The interpreter's start is slow on a loaded machine: a bound on hangs only.
        std::string l = wait_line("ready ", 60000);
        if (!l.empty())
            port_ = (uint16_t)std::stoi(l.substr(6));
    }
    uint16_t port() const { return port_; }

private:
    uint16_t port_ = 0;
};

// An accepted socket that a RawTcp takes over.
struct AdoptFd {
    int fd;
};

// A plain TCP connection of the test's own to 127.0.0.1:port.
class RawTcp {
public:
    explicit RawTcp(AdoptFd a) : fd_(a.fd), connected_(a.fd >= 0) {}
    explicit RawTcp(uint16_t port)
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        struct sockaddr_in sa;
        memset(&sa, 0, sizeof sa);
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(port);
        connected_ = connect(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
    }
    ~RawTcp() { close(fd_); }
    bool connected() const { return connected_; }
    bool send_all(const std::string &d)
    {
        size_t off = 0;
        while (off < d.size()) {
            ssize_t n = ::send(fd_, d.data() + off, d.size() - off, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            off += (size_t)n;
        }
        return true;
    }
    // Whatever arrives within ms (until `want` bytes are there); the peer's
    // close is noted.
    std::string recv_some(size_t want, int ms)
    {
        std::string got;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (got.size() < want) {
            int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                           .count();
            if (left <= 0)
                break;
            struct pollfd p = {fd_, POLLIN, 0};
            if (poll(&p, 1, left) <= 0)
                break;
            char buf[65536];
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                closed_ = true;
                break;
            }
            got.append(buf, (size_t)n);
        }
        return got;
    }
    // True once the peer closed (reads and drops what comes first).
    bool wait_closed(int ms)
    {
        recv_some(SIZE_MAX, ms);
        return closed_;
    }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
};

// A listening TCP socket of the test's own on 127.0.0.1.
class RawListener {
public:
    RawListener()
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in sa;
        memset(&sa, 0, sizeof sa);
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        listen(fd_, 8);
        socklen_t l = sizeof sa;
        getsockname(fd_, reinterpret_cast<sockaddr *>(&sa), &l);
        port_ = ntohs(sa.sin_port);
    }
    ~RawListener() { close(fd_); }
    uint16_t port() const { return port_; }
    // One accepted connection within ms, or -1.
    int accept_one(int ms)
    {
        struct pollfd p = {fd_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            return -1;
        return accept(fd_, nullptr, nullptr);
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// What the transport's events reported for the connections of one owner.
struct Recorder {
    std::mutex m;
    std::vector<std::string> messages;
    std::vector<int> types;
    std::vector<void *> opened; // handles, in order
    std::atomic<int> opens{0}, closes{0};
    // Echo every message back on its connection (a server's peers).
    bool echo = false;

    size_t count()
    {
        std::lock_guard<std::mutex> g(m);
        return messages.size();
    }
    std::string message(size_t i)
    {
        std::lock_guard<std::mutex> g(m);
        return i < messages.size() ? messages[i] : std::string();
    }
};

// Server events carry the server's value first, client events their own last.
inline Recorder *recorder_of(void *servervalue, void *value)
{
    return static_cast<Recorder *>(servervalue ? servervalue : value);
}

inline int send_frame(void *handle, const std::string &data, uint8_t frametype = 6, int opcode = 2)
{
    // Split over three buffers: the queue joins them into one frame.
    size_t a = data.size() / 3, b = data.size() / 2;
    uint8_t *bufs[4] = {(uint8_t *)data.data(), (uint8_t *)data.data() + a, (uint8_t *)data.data() + b, nullptr};
    int lens[4] = {(int)a, (int)(b - a), (int)(data.size() - b), 0};
    return ws_sendframe(handle, 0, 0, frametype, bufs, lens, opcode);
}

inline ss_events recorder_events()
{
    ss_events e;
    memset(&e, 0, sizeof e);
    e.onopen = [](void *s, void *c, void *u) {
        Recorder *r = recorder_of(s, u);
        {
            std::lock_guard<std::mutex> g(r->m);
            r->opened.push_back(c);
        }
        r->opens++;
    };
    e.onclose = [](void *s, void *, void *u) { recorder_of(s, u)->closes++; };
    e.onmessage = [](void *s, void *c, void *u, uint8_t, const uint8_t *msg, uint32_t size, int type) {
        Recorder *r = recorder_of(s, u);
        std::string data(reinterpret_cast<const char *>(msg), size);
        {
            std::lock_guard<std::mutex> g(r->m);
            r->messages.push_back(data);
            r->types.push_back(type);
        }
        if (r->echo)
            send_frame(c, data);
    };
    return e;
}

inline void *connect_client(uint16_t port, Recorder *r)
{
    streams_serverconf conf;
    memset(&conf, 0, sizeof conf);
    conf.servertype = 11;
    conf.ip = loopback_ip();
    conf.port = port;
    conf.puserdata = r;
    ss_events e = recorder_events();
    return ws_socket_create(0, &conf, &e);
}

inline void *open_server(uint16_t port, Recorder *r)
{
    streams_serviceconf conf;
    memset(&conf, 0, sizeof conf);
    conf.servertype = 1;
    conf.port = port;
    conf.puserdata = r;
    ss_events e = recorder_events();
    return ws_socket_create(1, &conf, &e);
}

} // namespace wstest
