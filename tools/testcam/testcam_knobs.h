#pragma once
// Behaviour switches of the test camera, from the command line or a small
// JSON file.
#include <string>

namespace testcam {

struct Knobs {
    int preloginCode = 0;      // non-zero: every prelogin is refused with this code
    int loginCode = 0;         // non-zero: every login is refused with this code
    bool upgrading = false;    // logins are refused as by a camera that upgrades (-5)
    int maxConnect = 0;        // logged-in peers allowed; 0 = no limit (-2 beyond)
    bool silent = false;       // answers nothing at all
    bool silentAfterLogin = false; // answers the login, then nothing
    int logoutAfterMs = -1;    // >= 0: sends "logout" this long after a login
    int answerDelayMs = 0;     // every login answer waits this long
};

// Reads a JSON object with any of the keys "prelogin_code", "login_code",
// "max_connect", "logout_after_ms", "answer_delay_ms" (integers) and
// "upgrading", "silent", "silent_after_login" (true or false). Unknown keys,
// wrong types and values out of range are refused with a message in err and
// change nothing; keys not given keep their value in k.
bool parseKnobs(const std::string &json, Knobs &k, std::string &err);
bool loadKnobsFile(const std::string &path, Knobs &k, std::string &err);

} // namespace testcam
