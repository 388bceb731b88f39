#pragma once
// A host's announcements, each a camera of its own at the host's address
// (or, with no address given, at an address of its own where nothing
// answers, or at one of `addresses` in turn), from a process of their own;
// ended with the object.
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ipctest {

class Announcements
{
public:
    Announcements(const char *address, const char *prefix, int rate, int seconds, int addresses = 0)
    {
        const std::string r = std::to_string(rate), n = std::to_string(rate * seconds),
                          a = std::to_string(addresses);
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            execl("/usr/bin/python3", "python3", FLOOD_SCRIPT, "--count", n.c_str(), "--rate", r.c_str(),
                  "--channels", "1", "--streams", "2", "--address", address, "--addresses", a.c_str(),
                  "--prefix", prefix, static_cast<char *>(nullptr));
            _exit(127);
        }
    }
    ~Announcements() { stop(); }
    bool started() const { return m_pid > 0; }
    // Waits at most `ms` for every announcement to have been sent.
    bool finished(int ms)
    {
        for (int waited = 0; m_pid > 0 && waited < ms; waited += 20) {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                return true;
            }
            usleep(20000);
        }
        return m_pid <= 0;
    }
    void stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
};

} // namespace ipctest
