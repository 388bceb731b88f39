/*
 * Runs the scripted camera as a child process and mirrors what it reports. The constructor passes
 * the script as name=value arguments and waits for the port; commands then go out through the
 * child's standard input and its output lines come back through a reader thread. That thread
 * stores port, credentials and messages under one mutex and signals a condition variable, on which
 * the constructor and waitFor sleep. Closing the child's input is what ends it, so the destructor
 * has to follow a fixed order.
 */
#pragma once
// The test's side of the camera process (control_camera): start it with a
// script, read what it received, make it send messages.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_camera.h"

namespace ctltest {

class CameraProcess {
public:
    explicit CameraProcess(const CameraScript &s)
    {
        std::vector<std::string> args = {CONTROL_CAMERA_PATH,
                                         "version=" + std::to_string(s.version),
                                         "answer=" + std::to_string(s.answer),
                                         "hascode=" + std::to_string(s.hascode),
                                         "preloginCode=" + std::to_string(s.preloginCode),
                                         "loginCode=" + std::to_string(s.loginCode),
                                         "giveKeys=" + std::to_string(s.giveKeys),
                                         "sessionid=" + std::to_string(s.sessionid),
                                         "answerHandshake=" + std::to_string(s.answerHandshake),
                                         "silentAfterLogin=" + std::to_string(s.silentAfterLogin),
                                         "answerDebug=" + std::to_string(s.answerDebug)};
        if (!s.preloginKeyText.empty())
            args.push_back("preloginKeyText=" + s.preloginKeyText);
        // The pointers refer into the strings of args, so args must not change from here until
        // execv. The list has to end with a null pointer.
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        int in[2], out[2];
        // Close-on-exec keeps the pipe ends out of the started program; dup2 clears the flag on
        // the copies at 0 and 1. If the child kept the write end of its own input, it would never
        // see that input close.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            execv(argv[0], argv.data());
            // Reached only if execv failed. _exit skips the exit handlers and buffered output
            // copied from the parent.
            _exit(127);
        }
        // The parent drops the child's ends. With out[1] still open here, the reader would never
        // see the end of the output.
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        reader_ = std::thread([this] { readLines(); });
        std::unique_lock<std::mutex> g(m_);
        // Returns on the PORT line, when the child's output ends, or after 5 seconds. In the last
        // two cases port() may still give 0, which tells that the start failed.
        cv_.wait_for(g, std::chrono::seconds(5), [this] { return port_ != 0 || ended_; });
    }
    ~CameraProcess()
    {
        if (pid_ <= 0)
            return;
        // Order matters: closing the input makes the child leave its loop, waitpid collects it,
        // and its exit closes the pipe so that the reader ends and can be joined. The descriptor
        // that thread reads from is closed last.
        close(stdin_);
        waitpid(pid_, nullptr, 0);
        reader_.join();
        close(stdout_);
    }
    uint16_t port()
    {
        std::lock_guard<std::mutex> g(m_);
        return port_;
    }
    void post(const std::string &json)
    {
        std::string l = "POST " + json + "\n";
        if (write(stdin_, l.data(), l.size()) != ssize_t(l.size()))
            return;
    }
    std::vector<CameraMsg> messages(const std::string &op)
    {
        std::lock_guard<std::mutex> g(m_);
        std::vector<CameraMsg> r;
        for (auto &m : msgs_)
            if (m.op == op)
                r.push_back(m);
        return r;
    }
    std::vector<CameraMsg> messages()
    {
        std::lock_guard<std::mutex> g(m_);
        return msgs_;
    }
    // Counts matching messages since the start of the process, not since this call. To wait for a
    // second one, pass count 2.
    bool waitFor(const std::string &op, int ms, size_t count = 1)
    {
        std::unique_lock<std::mutex> g(m_);
        return cv_.wait_for(g, std::chrono::milliseconds(ms), [&] {
            size_t n = 0;
            for (auto &m : msgs_)
                n += m.op == op;
            return n >= count;
        });
    }
    std::string user()
    {
        std::lock_guard<std::mutex> g(m_);
        // The credentials are kept as user, tab, password in one string, which is split at the
        // first tab.
        return cred_.substr(0, cred_.find('\t'));
    }
    std::string password()
    {
        std::lock_guard<std::mutex> g(m_);
        size_t t = cred_.find('\t');
        return t == std::string::npos ? std::string() : cred_.substr(t + 1);
    }

private:
    // Undoes the child's escaping in a single pass from the left, so "%250A" becomes the text
    // "%0A" and not a line feed.
    static std::string unescape(const std::string &s)
    {
        std::string r;
        for (size_t i = 0; i < s.size(); ++i) {
            if (s.compare(i, 3, "%0A") == 0) {
                r += '\n';
                i += 2;
            } else if (s.compare(i, 3, "%25") == 0) {
                r += '%';
                i += 2;
            } else {
                r += s[i];
            }
        }
        return r;
    }
    void onLine(const std::string &l)
    {
        std::lock_guard<std::mutex> g(m_);
        if (l.compare(0, 5, "PORT ") == 0) {
            port_ = uint16_t(atoi(l.c_str() + 5));
        } else if (l.compare(0, 5, "CRED ") == 0) {
            cred_ = unescape(l.substr(5));
        } else if (l.compare(0, 4, "MSG ") == 0) {
            char op[64] = {0};
            unsigned long long at = 0;
            int kcp = 0, used = 0;
            // %n is not counted in the result, so 3 means that tick, kcp flag and operation were
            // read. used counts from after "MSG ", hence the 4 added to find the text; %63s leaves
            // room for the NUL in op.
            if (sscanf(l.c_str() + 4, "%llu %d %63s %n", &at, &kcp, op, &used) >= 3)
                msgs_.push_back({op, unescape(l.substr(4 + size_t(used))), at, kcp != 0});
        }
        cv_.notify_all();
    }
    void readLines()
    {
        std::string cur;
        char buf[4096];
        ssize_t n;
        while ((n = read(stdout_, buf, sizeof buf)) > 0) {
            cur.append(buf, size_t(n));
            size_t nl;
            // One read may bring several lines or only part of one; the unfinished rest stays in
            // cur for the next read.
            while ((nl = cur.find('\n')) != std::string::npos) {
                onLine(cur.substr(0, nl));
                cur.erase(0, nl + 1);
            }
        }
        std::lock_guard<std::mutex> g(m_);
        // Wakes the constructor at once if the child ends before it prints a port.
        ended_ = true;
        cv_.notify_all();
    }

    pid_t pid_ = -1;
    int stdin_ = -1, stdout_ = -1;
    std::thread reader_;
    std::mutex m_;
    std::condition_variable cv_;
    uint16_t port_ = 0;
    bool ended_ = false;
    std::string cred_;
    std::vector<CameraMsg> msgs_;
};

} // namespace ctltest
