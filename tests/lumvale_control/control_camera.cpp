// The scripted camera as a process of its own, so that its KCP engine does
// not share the client's process. Arguments: the script as name=value pairs.
// Prints "PORT <n>", then one line per received message
// ("MSG <tick> <kcp> <op> <text>", line feeds in the text as "%0A", "%" as
// "%25") and "CRED <user>\t<password>" once a login was decrypted.
// Reads "POST <json>" lines; ends when its input closes.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "fake_camera.h"

namespace {

std::string escape(const std::string &s)
{
    std::string r;
    for (char c : s)
        r += c == '\n' ? "%0A" : c == '%' ? "%25" : std::string(1, c);
    return r;
}

bool parse(ctltest::CameraScript &s, const std::string &arg)
{
    size_t eq = arg.find('=');
    if (eq == std::string::npos)
        return false;
    std::string k = arg.substr(0, eq), v = arg.substr(eq + 1);
    long n = strtol(v.c_str(), nullptr, 0);
    if (k == "version") s.version = int(n);
    else if (k == "answer") s.answer = n != 0;
    else if (k == "hascode") s.hascode = n != 0;
    else if (k == "preloginCode") s.preloginCode = int(n);
    else if (k == "loginCode") s.loginCode = int(n);
    else if (k == "giveKeys") s.giveKeys = n != 0;
    else if (k == "preloginKeyText") s.preloginKeyText = v;
    else if (k == "sessionid") s.sessionid = uint32_t(strtoul(v.c_str(), nullptr, 0));
    else if (k == "answerHandshake") s.answerHandshake = n != 0;
    else if (k == "silentAfterLogin") s.silentAfterLogin = n != 0;
    else if (k == "answerDebug") s.answerDebug = n != 0;
    else return false;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    ctltest::CameraScript script;
    for (int i = 1; i < argc; ++i)
        if (!parse(script, argv[i])) {
            fprintf(stderr, "bad argument %s\n", argv[i]);
            return 2;
        }
    ctltest::FakeCamera cam(script);
    printf("PORT %u\n", unsigned(cam.port()));
    fflush(stdout);
    size_t shown = 0;
    std::string cred;
    std::string line;
    for (;;) {
        pollfd p{0, POLLIN, 0};
        if (poll(&p, 1, 5) > 0) {
            char buf[4096];
            ssize_t n = read(0, buf, sizeof buf);
            if (n <= 0)
                break;
            line.append(buf, size_t(n));
            size_t nl;
            while ((nl = line.find('\n')) != std::string::npos) {
                std::string l = line.substr(0, nl);
                line.erase(0, nl + 1);
                if (l.compare(0, 5, "POST ") == 0)
                    cam.post(l.substr(5));
            }
        }
        auto msgs = cam.messages();
        for (; shown < msgs.size(); ++shown) {
            const auto &m = msgs[shown];
            printf("MSG %llu %d %s %s\n", (unsigned long long)m.at, int(m.viaKcp), m.op.c_str(),
                   escape(m.text).c_str());
        }
        std::string c = cam.user() + "\t" + cam.password();
        if (c != "\t" && c != cred) {
            cred = c;
            printf("CRED %s\n", escape(c).c_str());
        }
        fflush(stdout);
    }
    return 0;
}
