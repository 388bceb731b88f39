// camera_farm: starts N test cameras in a network namespace of their own and
// runs a command in a second one joined to theirs by a veth pair, as a
// station on their LAN.
//
//   camera_farm --cameras N --dir DIR [--testcam PATH]
//               [--knobs I=FILE] [--fault I=NAME=JSON] -- COMMAND [ARGS...]
//
// The command sees ZENDREL_ADAPTERS (the station's end of the veth pair),
// ZENDREL_DEPLOY_CONF, ZENDREL_LOGINS_CONF (the farm's login pair) and
// FARM_DIR; DIR/camN/ holds each camera's search record, request record
// (requests.jsonl), store and output. When the command ends the cameras are
// unplugged; the exit status is the command's, or 3 when a camera did not
// come up or end cleanly.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "camera_farm.h"

namespace {

int usage(const char *why)
{
    fprintf(stderr, "camera_farm: %s\nusage: camera_farm --cameras N --dir DIR [--testcam PATH]\n"
                    "                   [--knobs I=FILE] [--fault I=NAME=JSON] -- COMMAND [ARGS...]\n",
            why);
    return 2;
}

// "I=REST" with 1 <= I <= n; I is 1-based, as the cameras are numbered.
bool indexed(const std::string &v, int n, int &index, std::string &rest)
{
    const size_t eq = v.find('=');
    if (eq == std::string::npos || eq == 0 || eq > 4)
        return false;
    index = atoi(v.substr(0, eq).c_str());
    rest = v.substr(eq + 1);
    return index >= 1 && index <= n && !rest.empty();
}

volatile sig_atomic_t g_stop = 0;

} // namespace

int main(int argc, char **argv)
{
    int count = 0;
    std::string dir, testcam = TESTCAM_PATH;
    std::vector<std::string> knobs, faults;
    int cmd = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") {
            cmd = i + 1;
            break;
        }
        if (i + 1 >= argc)
            return usage(("missing value of " + a).c_str());
        const std::string v = argv[++i];
        if (a == "--cameras")
            count = atoi(v.c_str());
        else if (a == "--dir")
            dir = v;
        else if (a == "--testcam")
            testcam = v;
        else if (a == "--knobs")
            knobs.push_back(v);
        else if (a == "--fault")
            faults.push_back(v);
        else
            return usage(("unknown option " + a).c_str());
    }
    if (count < 1 || count > 1000)
        return usage("--cameras wants 1 to 1000");
    if (dir.empty() || cmd < 0 || cmd >= argc)
        return usage("--dir and a command are required");

    std::vector<farm::FarmCamera> cams;
    for (int i = 0; i < count; ++i)
        cams.push_back(farm::defaultCamera(i));
    for (const std::string &k : knobs) {
        int n;
        std::string file;
        if (!indexed(k, count, n, file))
            return usage(("bad --knobs " + k).c_str());
        std::ifstream in(file);
        std::stringstream s;
        s << in.rdbuf();
        if (!in)
            return usage(("cannot read " + file).c_str());
        cams[size_t(n - 1)].knobs = s.str();
    }
    for (const std::string &f : faults) {
        int n;
        std::string fault;
        if (!indexed(f, count, n, fault))
            return usage(("bad --fault " + f).c_str());
        cams[size_t(n - 1)].faults.push_back(fault);
    }

    const std::string why = farm::enterNamespace();
    if (!why.empty()) {
        fprintf(stderr, "camera_farm: %s\n", why.c_str());
        return 3;
    }
    // The farm's own login pair; the command finds it in ZENDREL_LOGINS_CONF.
    farm::CameraFarm farm(testcam, dir, "farm-pass 8");
    std::string err;
    if (!farm.start(cams, err)) {
        fprintf(stderr, "camera_farm: %s\n", err.c_str());
        return 3;
    }
    const std::string logins = dir + "/logins.ini";
    if (!farm.writeLogins(logins)) {
        fprintf(stderr, "camera_farm: cannot write %s\n", logins.c_str());
        return 3;
    }
    setenv("ZENDREL_ADAPTERS", farm::kStationAdapter, 1);
    setenv("ZENDREL_DEPLOY_CONF", farm.deployPath().c_str(), 1);
    setenv("ZENDREL_LOGINS_CONF", logins.c_str(), 1);
    setenv("FARM_DIR", dir.c_str(), 1);
    fprintf(stderr, "camera_farm: %d cameras up\n", count);

    // SIGINT/SIGTERM reach the command; the farm ends after it.
    struct sigaction sa{};
    sa.sa_handler = [](int) { g_stop = 1; };
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[cmd], argv + cmd);
        perror("camera_farm: exec");
        _exit(127);
    }
    int st = 0;
    bool told = false;
    while (waitpid(child, &st, 0) < 0) {
        if (g_stop && !told) {
            kill(child, SIGTERM);
            told = true;
        }
    }
    const size_t clean = farm.stopAll();
    if (clean != farm.size()) {
        fprintf(stderr, "camera_farm: %zu of %zu cameras ended cleanly\n", clean, farm.size());
        return 3;
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}
