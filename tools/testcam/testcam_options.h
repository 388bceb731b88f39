#pragma once
// Command line of the test camera.
#include <stdint.h>

#include <string>

#include "testcam_knobs.h"
#include "testcam_search.h"

namespace testcam {

struct Options {
    uint16_t port = 0;      // UDP port (required)
    std::string address = "127.0.0.1"; // IPv4 address the camera listens on
    std::string deploy;     // deployment file with the packet key; else $ZENDREL_DEPLOY_CONF
    std::string user = "admin";
    std::string password;   // required: --password-file or $TESTCAM_PASSWORD, never on the command line
    Knobs knobs;
    std::string recordFile; // one JSON line per request taken
    std::string storeDir;   // upgrade and import files are written here
    SearchConfig search;    // search answers, when search.ifname is set
    bool ptsSendUs = false; // live and playback frames carry their send time (us, monotonic) as pts
    int threads = 1;        // front ends serving the port, one thread each
    bool help = false;
};

// false with a message in err for anything it cannot take.
bool parseOptions(int argc, char **argv, Options &o, std::string &err);
const char *usage();

} // namespace testcam
