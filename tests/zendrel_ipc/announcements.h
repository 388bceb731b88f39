#pragma once
// A host's announcements, each a camera of its own at the host's address,
// from a process of their own; ended with the object.
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ipctest {

class Announcements
{
public:
    Announcements(const char *address, const char *prefix, int rate, int seconds)
    {
        const std::string r = std::to_string(rate), n = std::to_string(rate * seconds);
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            execl("/usr/bin/python3", "python3", FLOOD_SCRIPT, "--count", n.c_str(), "--rate", r.c_str(),
                  "--channels", "1", "--streams", "2", "--address", address, "--prefix", prefix,
                  static_cast<char *>(nullptr));
            _exit(127);
        }
    }
    ~Announcements() { stop(); }
    bool started() const { return m_pid > 0; }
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
