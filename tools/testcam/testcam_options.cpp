/*
 * Fills an Options from the argument list and builds the help text. Options with a value go
 * through a map from name to a setter that checks and stores it; the plain switches and the search
 * options are tried in the loop before that map. The knobs file is read only after the loop, so
 * knob values from the command line wait in a separate Knobs, each with a mark that it was given.
 * Then the file is loaded, the marked values go over it, and the faults come last. When parsing
 * fails, the Options may be partly filled.
 */
#include "testcam_options.h"

#include <arpa/inet.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>

#include <functional>
#include <map>
#include <vector>

namespace testcam {

namespace {

constexpr size_t kMaxFaultOptions = 256;
constexpr int kMaxThreads = 16;

// Takes a decimal number from lo to hi, both included, and writes out only on success. The whole
// string has to be used up: "5x" fails because end stops at the x. A number too big for long comes
// back from strtol as its limit, which the range check then refuses.
bool toInt(const std::string &s, long lo, long hi, int &out)
{
    if (s.empty())
        return false;
    char *end = nullptr;
    long v = strtol(s.c_str(), &end, 10);
    if (*end != '\0' || v < lo || v > hi)
        return false;
    out = (int)v;
    return true;
}

// The first line of a small file.
bool readSecret(const std::string &path, std::string &out)
{
    std::ifstream f(path);
    if (!f)
        return false;
    std::string line;
    std::getline(f, line);
    // getline leaves the carriage return of a CRLF line ending, which would otherwise become part
    // of the password.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    out = line;
    return line.size() <= 127;
}

} // namespace

const char *usage()
{
    // Static, so the pointer handed out stays valid after the return; the text is put together
    // once, on the first call.
    static const std::string text = std::string("usage: testcam --port N --password-file FILE [--address A] [--user U] [--deploy FILE]\n"
           "               [--knobs FILE.json]\n"
           "               [--prelogin-code C] [--login-code C] [--upgrading] [--max-connect N]\n"
           "               [--silent] [--silent-after-login] [--logout-after MS] [--answer-delay MS]\n"
           "               [--record FILE.jsonl] [--store-dir DIR] [--fault NAME='{\"result\":137,...}']...\n"
           "               [--bitrate-kbps N] [--pts-send-us] [--threads N]\n"
           "The password may instead come from $TESTCAM_PASSWORD.\n"
           "Listens on A:N (A 127.0.0.1 unless given) as a camera, serving login versions 1\n"
           "and 2. Prints \"listening A:N\" once ready; ends cleanly on SIGTERM or SIGINT.\n"
           "--record writes one JSON line per request taken; --store-dir keeps upgrade and\n"
           "import headers and data (the import before as import_prev_*); --fault bends the\n"
           "answer of one command (name or number), over the \"commands\" of the knobs file.\n"
           "--bitrate-kbps pads live and playback pictures to N kbit/s (100 to 100000; 0: as\n"
           "recorded), key frames 8 times the others; --pts-send-us puts each frame's send time\n"
           "in microseconds of the monotonic clock in its pts instead of the media time.\n"
           "--threads serves the port on N threads (1 to 16, default 1), each with its own\n"
           "peers; the camera's state, knobs and record stay one.\n"
           "The knobs file also takes \"buffer_full_every\": N (every N-th upgrade or import chunk\n"
           "is answered 125, buffer full), \"buffer_full_ms\": N (the chunks of a transfer are\n"
           "answered 125 for N ms from its first chunk, as by a camera writing its flash),\n"
           "\"format_progress\": [N, ...] (what a format reports,\n"
           "-1 to 100, 20 ms apart; none once a knob refuses the format), \"burn_progress\":\n"
           "[percentages the burn progress queries answer in turn, the last repeating],\n"
           "\"silent_after_chunks\": N (after N upgrade or import\n"
           "chunks the camera answers nothing), \"bad_replies\": N (after the login, N messages the station\n"
           "must refuse: replies to no request, a wrong flag, a wrong length, in turn; \"bad replies sent N\"\n"
           "on standard output at the end) and \"media\": {\"v1_struct_size\", \"audio_channels\",\n"
           "\"audio_codec_id\", \"header_stream\", \"picture_types\", \"empty_description\"}.\n"
           "Requests whose 64-byte header a camera refuses (version not 1, data_len or a reserved\n"
           "field not 0) are answered 110; upgrade and import steps out of order 252.\n") + searchUsage();
    return text.c_str();
}

bool parseOptions(int argc, char **argv, Options &o, std::string &err)
{
    std::string knobsFile;
    int port = 0;
    bool havePassword = false;
    Knobs flags;
    // Tells a given value from a default one: --answer-delay 0 has to replace a 500 from the knobs
    // file, though the number alone would not show that it was given.
    bool flagsGiven[9] = {};
    // Kept as text because they are parsed into o.knobs, which the knobs file fills first.
    std::vector<std::string> faults;
    using Setter = std::function<bool(const std::string &)>;
    // The setters hold references to the locals above and to o, so the map must not outlive this
    // call. Each returns whether the value is accepted; a repeated option overwrites the earlier
    // value, except --fault, which collects.
    const std::map<std::string, Setter> withValue = {
        {"--port", [&](const std::string &v) { return toInt(v, 1, 65535, port); }},
        {"--address", [&](const std::string &v) {
             // Only used to check that the text is a dotted IPv4 address; a host name such as
             // localhost is refused.
             in_addr a{};
             o.address = v;
             return inet_pton(AF_INET, v.c_str(), &a) == 1;
         }},
        {"--deploy", [&](const std::string &v) { o.deploy = v; return !v.empty(); }},
        {"--user", [&](const std::string &v) { o.user = v; return !v.empty() && v.size() <= 31; }},
        {"--password-file", [&](const std::string &v) { return havePassword = readSecret(v, o.password); }},
        {"--knobs", [&](const std::string &v) { knobsFile = v; return !v.empty(); }},
        {"--record", [&](const std::string &v) { o.recordFile = v; return !v.empty(); }},
        {"--threads", [&](const std::string &v) { return toInt(v, 1, kMaxThreads, o.threads); }},
        {"--store-dir", [&](const std::string &v) { o.storeDir = v; return !v.empty(); }},
        {"--fault", [&](const std::string &v) { faults.push_back(v); return faults.size() <= kMaxFaultOptions; }},
        {"--prelogin-code", [&](const std::string &v) { flagsGiven[0] = true; return toInt(v, -1000000, 1000000, flags.preloginCode); }},
        {"--login-code", [&](const std::string &v) { flagsGiven[1] = true; return toInt(v, -1000000, 1000000, flags.loginCode); }},
        {"--max-connect", [&](const std::string &v) { flagsGiven[2] = true; return toInt(v, 0, 1000000, flags.maxConnect); }},
        {"--logout-after", [&](const std::string &v) { flagsGiven[3] = true; return toInt(v, 0, 600000, flags.logoutAfterMs); }},
        {"--answer-delay", [&](const std::string &v) { flagsGiven[4] = true; return toInt(v, 0, 600000, flags.answerDelayMs); }},
        {"--bitrate-kbps", [&](const std::string &v) {
             flagsGiven[8] = true;
             return toInt(v, 0, kMaxBitrateKbps, flags.bitrateKbps) && bitrateAllowed(flags.bitrateKbps);
         }},
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            o.help = true;
            return true;
        }
        if (a == "--upgrading") {
            flags.upgrading = flagsGiven[5] = true;
            continue;
        }
        if (a == "--silent") {
            flags.silent = flagsGiven[6] = true;
            continue;
        }
        if (a == "--pts-send-us") {
            o.ptsSendUs = true;
            continue;
        }
        if (a == "--silent-after-login") {
            flags.silentAfterLogin = flagsGiven[7] = true;
            continue;
        }
        const OptionTaken search = takeSearchOption(a, i + 1 < argc ? argv[i + 1] : nullptr, o.search, err);
        if (search == OptionTaken::Bad)
            return false;
        if (search == OptionTaken::Taken) {
            ++i;
            continue;
        }
        auto it = withValue.find(a);
        if (it == withValue.end()) {
            err = "unknown option " + a;
            return false;
        }
        // The bound is tested first, so argv[i + 1] is read only when it exists. Whatever follows
        // is the value, even if it looks like an option: --deploy --silent names a file called
        // --silent.
        if (i + 1 >= argc || !it->second(argv[i + 1])) {
            err = "bad or missing value of " + a;
            return false;
        }
        ++i;
    }
    if (!havePassword) {
        // Consulted only without a password file. A value over 127 bytes is passed over and ends
        // in the message below.
        const char *env = getenv("TESTCAM_PASSWORD");
        if (env && strlen(env) <= 127) {
            o.password = env;
            havePassword = true;
        }
    }
    // toInt takes ports from 1 up, so 0 can only mean that none was given.
    if (port == 0 || !havePassword) {
        err = "--port and a password (--password-file or $TESTCAM_PASSWORD) are required";
        return false;
    }
    o.port = (uint16_t)port;
    // The file first, then the flags given on the command line over it.
    if (!knobsFile.empty() && !loadKnobsFile(knobsFile, o.knobs, err))
        return false;
    if (flagsGiven[0]) o.knobs.preloginCode = flags.preloginCode;
    if (flagsGiven[1]) o.knobs.loginCode = flags.loginCode;
    if (flagsGiven[2]) o.knobs.maxConnect = flags.maxConnect;
    if (flagsGiven[3]) o.knobs.logoutAfterMs = flags.logoutAfterMs;
    if (flagsGiven[4]) o.knobs.answerDelayMs = flags.answerDelayMs;
    // The switches can only turn a knob on; leaving one out keeps what the file says.
    if (flagsGiven[5]) o.knobs.upgrading = true;
    if (flagsGiven[6]) o.knobs.silent = true;
    if (flagsGiven[7]) o.knobs.silentAfterLogin = true;
    if (flagsGiven[8]) o.knobs.bitrateKbps = flags.bitrateKbps;
    // Applied in the order given. The split is at the first equals sign, so further ones may
    // appear inside the JSON.
    for (const std::string &f : faults) {
        const size_t eq = f.find('=');
        if (eq == std::string::npos) {
            err = "--fault wants NAME=JSON";
            return false;
        }
        if (!parseCommandFault(f.substr(0, eq), f.substr(eq + 1), o.knobs, err))
            return false;
    }
    return true;
}

} // namespace testcam
