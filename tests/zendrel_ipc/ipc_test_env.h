#pragma once
// The process environment of the command worker tests.
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace ipctest {

// Empty when the process runs in a fresh network namespace with loopback
// up; else why not. Tests that need the network fail with it.
inline std::string &netnsProblem()
{
    static std::string why = "environment not prepared";
    return why;
}

// The deployment file (packet and password keys) of station and cameras.
inline std::string &deployPath()
{
    static std::string path;
    return path;
}

// Call first in main(), before any thread or socket exists.
inline void prepareEnvironment()
{
    if (unshare(CLONE_NEWNET) != 0) {
        netnsProblem() = std::string("cannot make a network namespace (root needed): ") + strerror(errno);
    } else {
        const int s = socket(AF_INET, SOCK_DGRAM, 0);
        ifreq ifr;
        memset(&ifr, 0, sizeof ifr);
        strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
        const bool up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &ifr) == 0 && (ifr.ifr_flags |= IFF_UP, true) &&
                        ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
        if (s >= 0)
            close(s);
        netnsProblem() = up ? std::string() : std::string("loopback would not come up");
    }
    char tmpl[] = "/tmp/ipc-deploy-XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd >= 0) {
        const char ini[] = "[deploy]\npacketKey=0f0e0d0c0b0a09080706050403020100\n"
                           "passwordKey=8899aabbccddeeff0011223344556677\n";
        if (write(fd, ini, sizeof ini - 1) == ssize_t(sizeof ini - 1))
            deployPath() = tmpl;
        close(fd);
    }
    atexit([] { unlink(deployPath().c_str()); });
    setenv("ZENDREL_DEPLOY_CONF", deployPath().c_str(), 1);
    setenv("ZENDREL_ADAPTERS", "lo", 1);
}

} // namespace ipctest
