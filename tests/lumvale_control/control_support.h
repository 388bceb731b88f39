#pragma once
// Helpers of the control message tests: a packet key of the test's own,
// captured library log lines, and independent decoders (coreutils base64,
// the openssl command line tool).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "lumv_log.h"
#include "test_util.h"

namespace ctltest {

using vukt::Bytes;
using vukt::hex;
using vukt::run;

inline std::string tempFile(const std::string &body)
{
    return vukt::tempFile(Bytes(body.begin(), body.end()));
}

// A packet key of the test's own, current while the object lives.
class TempDeploy : public vukt::DeployFile {
public:
    explicit TempDeploy(const Bytes &key) : vukt::DeployFile("packetKey=" + hex(key) + "\n") {}
};

// Decoded by coreutils base64 (which also takes line feeds).
inline Bytes b64decode(const std::string &text)
{
    std::string in = tempFile(text);
    std::string out = run("base64 -d '" + in + "'");
    unlink(in.c_str());
    return Bytes(out.begin(), out.end());
}

// AES-128-CBC decryption by the openssl tool, padding left in place.
inline Bytes opensslDecrypt(const Bytes &key, const Bytes &iv, const Bytes &cipher)
{
    std::string in = vukt::tempFile(cipher);
    std::string out = run("openssl enc -d -aes-128-cbc -nopad -K " + hex(key) + " -iv " + hex(iv) + " -in '" + in +
                          "'");
    unlink(in.c_str());
    return Bytes(out.begin(), out.end());
}

// Library log lines of the running test.
class LogCapture {
public:
    LogCapture()
    {
        instance() = this;
        lumv_log_set_callback(&LogCapture::cb);
    }
    ~LogCapture()
    {
        lumv_log_set_callback(nullptr);
        instance() = nullptr;
    }
    std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> g(m_);
        return lines_;
    }
    bool contains(const std::string &s)
    {
        for (auto &l : lines())
            if (l.find(s) != std::string::npos)
                return true;
        return false;
    }

private:
    static LogCapture *&instance()
    {
        static LogCapture *p = nullptr;
        return p;
    }
    static void cb(lumv_log_level_e, const char *text)
    {
        LogCapture *c = instance();
        if (!c)
            return;
        std::lock_guard<std::mutex> g(c->m_);
        c->lines_.emplace_back(text);
    }
    std::mutex m_;
    std::vector<std::string> lines_;
};

} // namespace ctltest
