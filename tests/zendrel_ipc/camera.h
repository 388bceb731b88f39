#pragma once
// A test camera process as the station meets it on the LAN: listening on its
// own loopback address at the default command port, announcing itself on
// loopback with its search record, holding one login pair.
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QList>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ipc_test_env.h"

namespace ipctest {

struct CameraSetup
{
    std::string address;              // 127.0.0.x
    std::string serial;
    unsigned long long runTime = 0;   // DeviceRunTime
    int protocolSet = 0x80;           // NetProtocolSet
    std::string user = "admin";
    std::string password;
    int vukpVersion = 0x20002;
    int announceMs = 200;
    std::vector<std::string> extra;   // further testcam options
    std::string recordJson;           // further search record fields, each with a leading comma
};

// Requests with this command word in a camera's --record file.
inline int recordedCommands(const std::string &path, unsigned cmd)
{
    std::ifstream f(path);
    std::string line;
    int n = 0;
    const std::string want = "\"cmd\":" + std::to_string(cmd) + ",";
    while (std::getline(f, line))
        n += line.find(want) != std::string::npos ? 1 : 0;
    return n;
}

// The command words of a camera's --record file, in the order they came.
inline QList<quint32> recordedCommandWords(const std::string &path)
{
    QList<quint32> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find("\"cmd\":");
        if (at != std::string::npos)
            out << quint32(std::stoul(line.substr(at + 6)));
    }
    return out;
}

// The requests of a camera's --record file by session, in the order they came.
inline std::map<std::string, std::vector<unsigned>> requestsBySession(const std::string &path)
{
    std::map<std::string, std::vector<unsigned>> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const size_t peer = line.find("\"peer\":");
        const size_t cmd = line.find("\"cmd\":");
        if (peer == std::string::npos || cmd == std::string::npos)
            continue;
        out[line.substr(peer + 7, line.find(',', peer) - peer - 7)].push_back(unsigned(std::stoul(line.substr(cmd + 6))));
    }
    return out;
}

class Camera
{
public:
    explicit Camera(const CameraSetup &setup) : m_setup(setup)
    {
        char tmpl[] = "/tmp/ipccam-XXXXXX";
        m_dir = mkdtemp(tmpl);
        std::ofstream(m_dir + "/pass.txt") << setup.password << "\n";
        std::ofstream(m_dir + "/search.json")
            << "{\"SerialNo\":\"" << setup.serial << "\",\"Address\":\"" << setup.address
            << "\",\"DeviceRunTime\":" << setup.runTime << ",\"NetProtocolSet\":" << setup.protocolSet
            << ",\"VUKPVersion\":" << setup.vukpVersion << setup.recordJson << "}";
        start();
    }
    ~Camera()
    {
        stop(SIGTERM);
        unlink((m_dir + "/pass.txt").c_str());
        unlink((m_dir + "/search.json").c_str());
        rmdir(m_dir.c_str());
    }

    void start()
    {
        stop(SIGTERM);
        std::vector<std::string> args = {TESTCAM_PATH, "--port", "9101", "--address", m_setup.address,
                                         "--deploy", deployPath(), "--password-file", m_dir + "/pass.txt",
                                         "--user", m_setup.user, "--search-if", "lo", "--search-json",
                                         m_dir + "/search.json", "--announce-ms", std::to_string(m_setup.announceMs)};
        args.insert(args.end(), m_setup.extra.begin(), m_setup.extra.end());
        // Built before the fork: the test process has many threads, and the
        // child may only make async-signal-safe calls until it runs testcam.
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        int out[2];
        if (pipe(out) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        m_out = out[0];
        m_text.clear();
    }

    // Waits for the camera's ready line; a loaded machine with sanitizers may take long to start one.
    bool ready(int ms = 30000)
    {
        const std::string want = "listening " + m_setup.address + ":9101";
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (m_out >= 0 && std::chrono::steady_clock::now() < end) {
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            char buf[256];
            const ssize_t n = read(m_out, buf, sizeof buf);
            if (n <= 0)
                return false;
            m_text.append(buf, size_t(n));
            if (m_text.find(want) != std::string::npos)
                return true;
        }
        return false;
    }

    // SIGKILL: the camera vanishes without a word, as a powered-off one does.
    void stop(int sig = SIGKILL)
    {
        if (m_pid > 0) {
            kill(m_pid, sig);
            // A camera that does not end on SIGTERM in time is a fault of its
            // own, said here; the test still ends.
            if (!exited(20000)) {
                fprintf(stderr, "testcam %s did not end on signal %d; killed\n", m_setup.serial.c_str(), sig);
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
            }
        }
        m_pid = -1;
        if (m_out >= 0)
            close(m_out);
        m_out = -1;
    }

    const CameraSetup &setup() const { return m_setup; }
    pid_t pid() const { return m_pid; }

private:
    bool exited(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid)
                return true;
            usleep(5000);
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

    CameraSetup m_setup;
    std::string m_dir;
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_text;
};

} // namespace ipctest
