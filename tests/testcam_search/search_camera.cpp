// A camera that only answers searches, for the search tests: the search part
// of the test camera behind the same command-line options, in a process of
// its own. The password comes from $TESTCAM_PASSWORD, the deployment file
// from $ZENDREL_DEPLOY_CONF.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "testcam_search.h"

namespace {

volatile sig_atomic_t g_stop = 0;

void onSignal(int)
{
    g_stop = 1;
}

} // namespace

int main(int argc, char **argv)
{
    testcam::SearchConfig config;
    config.user = "admin";
    std::string err;
    for (int i = 1; i < argc; ++i) {
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        testcam::OptionTaken t = testcam::takeSearchOption(argv[i], value, config, err);
        if (t == testcam::OptionTaken::NotMine && std::string(argv[i]) == "--user" && value) {
            config.user = value;
            t = testcam::OptionTaken::Taken;
        }
        if (t != testcam::OptionTaken::Taken) {
            fprintf(stderr, "search_camera: %s\n%s", t == testcam::OptionTaken::Bad ? err.c_str() : argv[i],
                    testcam::searchUsage());
            return 2;
        }
        ++i;
    }
    const char *password = getenv("TESTCAM_PASSWORD");
    config.password = password ? password : "";
    testcam::SearchAnswer answer;
    if (!answer.start(config, err)) {
        fprintf(stderr, "search_camera: %s\n", err.c_str());
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    printf("answering searches on %s port %u\n", config.ifname.c_str(), unsigned(answer.port()));
    fflush(stdout);
    while (!g_stop)
        usleep(20000);
    answer.stop();
    return 0;
}
