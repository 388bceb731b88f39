#pragma once
// Gives a test a network namespace of its own, so that it may broadcast and
// change interfaces without touching the machine's real network.
#include <errno.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unistd.h>

namespace netns {

// Moves the calling thread into a fresh, empty network namespace. Call it on
// the main thread before any thread or socket of the test exists: threads and
// commands started afterwards inherit it. Empty result on success.
inline std::string enterFresh()
{
    if (geteuid() != 0)
        return "needs root to create a network namespace";
    if (unshare(CLONE_NEWNET) != 0)
        return std::string("unshare(CLONE_NEWNET) failed: ") + strerror(errno);
    return std::string();
}

// Runs an ip(8) command line inside the current namespace; true on success.
inline bool ip(const std::string& args)
{
    std::string cmd = "ip " + args + " >/dev/null 2>&1";
    return system(cmd.c_str()) == 0;
}

// Loopback up and a veth pair a - b, both up, with address (CIDR text) on a.
// extra is appended to the creation of a (e.g. "address 02:00:00:00:00:01").
inline bool vethPair(const std::string& a, const std::string& b, const std::string& address,
                     const std::string& extra = std::string())
{
    return ip("link set lo up") && ip("link add " + a + " " + extra + " type veth peer name " + b)
           && ip("addr add " + address + " dev " + a) && ip("link set " + a + " up") && ip("link set " + b + " up");
}

} // namespace netns
