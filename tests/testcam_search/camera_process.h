#pragma once
// The search camera as a child process in a network namespace of its own
// (or the test's), stopped by the test and ending with it.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace searchtest {

class CameraProcess {
public:
    // ownNetns: the child moves to a fresh network namespace and waits there
    // until prepare(pid) has given it its interfaces.
    CameraProcess(const std::vector<std::string> &args, bool ownNetns, const std::function<bool(pid_t)> &prepare)
    {
        int out[2], go[2], made[2];
        if (pipe(out) != 0 || pipe(go) != 0 || pipe(made) != 0)
            return;
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            char c = ownNetns && unshare(CLONE_NEWNET) != 0 ? 'n' : 'y';
            if (write(made[1], &c, 1) != 1 || read(go[0], &c, 1) != 1 || c != 'y')
                _exit(126);
            dup2(out[1], 1);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        close(go[0]);
        close(made[1]);
        out_ = out[0];
        char c = 0;
        bool ok = pid_ > 0 && read(made[0], &c, 1) == 1 && c == 'y' && prepare(pid_);
        c = ok ? 'y' : 'n';
        (void)!write(go[1], &c, 1);
        close(go[1]);
        close(made[0]);
    }
    ~CameraProcess()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int st = 0;
            waitpid(pid_, &st, 0);
        }
        if (out_ >= 0)
            close(out_);
    }
    // Waits for the ready line of the search camera or of the test camera.
    bool ready(int ms = 5000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (out_ >= 0 && std::chrono::steady_clock::now() < end) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            char buf[256];
            ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0)
                return false;
            text_.append(buf, size_t(n));
            if (text_.find("answering searches") != std::string::npos || text_.find("listening ") != std::string::npos)
                return true;
        }
        return false;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string text_;
};

} // namespace searchtest
