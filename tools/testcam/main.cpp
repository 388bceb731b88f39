// The test camera: a camera of the stream protocol on a loopback port, for
// tests of the station's client side.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lumv_log.h"
#include "packet_aes.h"
#include "testcam_frontend.h"
#include "testcam_options.h"
#include "zd_deploy.h"

namespace {

// Set by the signal handler and passed by reference to run() of every front end, so one signal
// reaches all threads.
std::atomic<bool> g_stop{false};

void onSignal(int)
{
    g_stop = true;
}

void libraryLog(lumv_log_level_e level, const char *text)
{
    // Levels numbered above LUMV_LOG_LEVEL_WARN are dropped.
    if (level <= LUMV_LOG_LEVEL_WARN)
        fprintf(stderr, "%s", text);
}

} // namespace

int main(int argc, char **argv)
{
    testcam::Options opt;
    std::string err;
    // Exit status 2 means bad options or an unreadable packet key; status 1 means that the camera,
    // a front end or the search answer failed to start.
    if (!testcam::parseOptions(argc, argv, opt, err)) {
        fprintf(stderr, "testcam: %s\n%s", err.c_str(), testcam::usage());
        return 2;
    }
    if (opt.help) {
        fputs(testcam::usage(), stdout);
        return 0;
    }
    if (!opt.deploy.empty())
        setenv("ZENDREL_DEPLOY_CONF", opt.deploy.c_str(), 1);
    unsigned char key[PACKET_AES_KEY_LEN];
    char kerr[256] = {0};
    // Checks that the key can be read before anything is opened; the bytes aren't used further in
    // main(). The setenv() above has to come first so that a deploy file given as an option is in
    // place for this lookup.
    if (zd_deploy_get_bytes("packetKey", key, sizeof key, kerr, sizeof kerr) != ZD_DEPLOY_OK) {
        fprintf(stderr, "testcam: %s\n", kerr);
        return 2;
    }
    lumv_log_set_callback(libraryLog);

    testcam::Camera cam(opt, (size_t)opt.threads);
    std::vector<std::unique_ptr<testcam::FrontEnd>> ends;
    bool opened = cam.open(err);
    // Stops at the first front end that fails to open, which leaves its message in err.
    for (int i = 0; opened && i < opt.threads; ++i) {
        ends.push_back(std::make_unique<testcam::FrontEnd>(opt, cam, (size_t)i));
        opened = ends.back()->open(err);
    }
    if (!opened) {
        fprintf(stderr, "testcam: %s\n", err.c_str());
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    testcam::SearchAnswer search;
    if (!opt.search.ifname.empty()) {
        opt.search.user = opt.user;
        opt.search.password = opt.password;
        if (!search.start(opt.search, err)) {
            fprintf(stderr, "testcam: %s\n", err.c_str());
            return 1;
        }
        // The serial is taken over before any front end runs.
        std::lock_guard<std::mutex> g(cam.lock);
        cam.state.takeSerialFrom(search.json());
    }
    // Printed once everything is open, so a parent process can wait for this line. The flush
    // matters because stdout to a pipe is block buffered.
    printf("listening %s:%u\n", opt.address.c_str(), (unsigned)opt.port);
    fflush(stdout);
    std::vector<std::thread> workers;
    // Starts at 1 because the main thread runs ends[0] itself: 4 front ends need 3 extra threads.
    for (size_t i = 1; i < ends.size(); ++i)
        workers.emplace_back([&ends, i] { ends[i]->run(g_stop); });
    ends[0]->run(g_stop);
    // The threads use elements of ends, and destroying a joinable std::thread would terminate the
    // process.
    for (auto &w : workers)
        w.join();
    search.stop();
    fprintf(stderr, "testcam: stopped\n");
    return 0;
}
