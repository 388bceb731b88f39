/*
 * Turns the search options into SearchConfig fields, one name and value per call; other names are
 * left to the caller as NotMine, and a refused value leaves config as it was.
 */
#include <stdlib.h>

#include "testcam_search.h"

namespace testcam {

OptionTaken takeSearchOption(const std::string &name, const char *value, SearchConfig &config, std::string &err)
{
    if (name != "--search-if" && name != "--search-json" && name != "--announce-ms")
        return OptionTaken::NotMine;
    if (!value || !*value) {
        err = name + " needs a value";
        return OptionTaken::Bad;
    }
    if (name == "--search-if") {
        config.ifname = value;
    } else if (name == "--search-json") {
        config.recordFile = value;
    } else {
        char *end = nullptr;
        unsigned long ms = strtoul(value, &end, 10);
        // strtoul accepts a minus sign and wraps the number, hence the look at the first
        // character. *end catches text after the digits: 250 passes, 250ms and 99 do not.
        if (*end != '\0' || value[0] == '-' || (ms != 0 && ms < 100) || ms > 3600000) {
            err = "--announce-ms takes 0 or 100 to 3600000";
            return OptionTaken::Bad;
        }
        config.announceMs = unsigned(ms);
    }
    return OptionTaken::Taken;
}

const char *searchUsage()
{
    // The default named here repeats the one in SearchConfig, so the two must change together.
    return "  --search-if NAME     answer searches; the record carries this interface's address and MAC\n"
           "  --search-json FILE   JSON object whose keys replace those of the built-in search record\n"
           "  --announce-ms N      announce every N ms (0: never; default 1000)\n";
}

} // namespace testcam
