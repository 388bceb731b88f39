#pragma once
// The test camera as a child process: its own deployment file and password
// file in a temporary folder, a free loopback port, started and stopped by
// the test.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace srvtest {

class TestCam {
public:
    // extra: further command-line arguments; writes deploy.ini and pass.txt.
    TestCam(uint16_t port, const std::vector<std::string> &extra, bool withKey = true) : port_(port)
    {
        char tmpl[] = "/tmp/testcam_XXXXXX";
        dir_ = mkdtemp(tmpl);
        std::ofstream(dir_ + "/deploy.ini")
            << "[deploy]\n" << (withKey ? "packetKey=0f0e0d0c0b0a09080706050403020100\n" : "");
        std::ofstream(dir_ + "/pass.txt") << "pw\n";
        chmod((dir_ + "/deploy.ini").c_str(), 0600); // the library reads only an owner-only file
        std::vector<std::string> args = {TESTCAM_PATH, "--port", std::to_string(port), "--deploy",
                                         dir_ + "/deploy.ini", "--password-file", dir_ + "/pass.txt"};
        args.insert(args.end(), extra.begin(), extra.end());
        int out[2];
        if (pipe(out) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            // The camera ends with the test, even when the test dies.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            std::vector<char *> argv;
            for (auto &a : args)
                argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
    }
    ~TestCam()
    {
        stop();
        if (out_ >= 0)
            close(out_);
        unlink((dir_ + "/deploy.ini").c_str());
        unlink((dir_ + "/pass.txt").c_str());
        rmdir(dir_.c_str());
    }
    std::string dir() const { return dir_; }
    // Waits for the ready line; false when it did not come within ms. A
    // loaded machine with sanitizers may take long to start a camera.
    bool ready(int ms = 30000) { return output("listening 127.0.0.1:" + std::to_string(port_), ms); }
    // Waits for a text on the camera's standard output; false when it did not
    // come within ms.
    bool output(const std::string &want, int ms)
    {
        if (text_.find(want) != std::string::npos)
            return true;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 20) > 0) {
                char buf[256];
                ssize_t n = read(out_, buf, sizeof buf);
                if (n <= 0)
                    return false;
                text_.append(buf, (size_t)n);
                if (text_.find(want) != std::string::npos)
                    return true;
            }
        }
        return false;
    }
    // Sends SIGTERM and returns the exit status (-1 not ended within ms).
    int stop(int ms = 3000)
    {
        if (pid_ <= 0)
            return status_;
        kill(pid_, SIGTERM);
        return wait(ms);
    }
    // Waits for the process to end by itself.
    int wait(int ms)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (pid_ > 0) {
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                break;
            }
            if (std::chrono::steady_clock::now() >= end) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                pid_ = -1;
                status_ = -1;
                break;
            }
            usleep(5000);
        }
        return status_;
    }

private:
    uint16_t port_;
    std::string dir_;
    std::string text_;
    pid_t pid_ = -1;
    int out_ = -1;
    int status_ = -1;
};

} // namespace srvtest
