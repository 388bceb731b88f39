#include "testcam_knobs.h"

#include <cjson/cJSON.h>
#include <math.h>

#include <fstream>
#include <sstream>

namespace testcam {

namespace {

constexpr size_t kMaxFile = 65536;
constexpr int kMaxDelayMs = 600000;

bool readInt(const cJSON *it, int lo, int hi, int &out)
{
    if (!cJSON_IsNumber(it) || !isfinite(it->valuedouble) || floor(it->valuedouble) != it->valuedouble ||
        it->valuedouble < lo || it->valuedouble > hi)
        return false;
    out = (int)it->valuedouble;
    return true;
}

bool readBool(const cJSON *it, bool &out)
{
    if (!cJSON_IsBool(it))
        return false;
    out = cJSON_IsTrue(it);
    return true;
}

} // namespace

bool parseKnobs(const std::string &json, Knobs &k, std::string &err)
{
    if (json.size() > kMaxFile) {
        err = "knobs: text too long";
        return false;
    }
    cJSON *root = cJSON_ParseWithLength(json.data(), json.size());
    if (!cJSON_IsObject(root)) {
        cJSON_Delete(root);
        err = "knobs: not a JSON object";
        return false;
    }
    Knobs n = k;
    bool ok = true;
    for (const cJSON *it = root->child; it && ok; it = it->next) {
        const std::string key = it->string ? it->string : "";
        if (key == "prelogin_code")
            ok = readInt(it, -1000000, 1000000, n.preloginCode);
        else if (key == "login_code")
            ok = readInt(it, -1000000, 1000000, n.loginCode);
        else if (key == "upgrading")
            ok = readBool(it, n.upgrading);
        else if (key == "max_connect")
            ok = readInt(it, 0, 1000000, n.maxConnect);
        else if (key == "silent")
            ok = readBool(it, n.silent);
        else if (key == "silent_after_login")
            ok = readBool(it, n.silentAfterLogin);
        else if (key == "logout_after_ms")
            ok = readInt(it, -1, kMaxDelayMs, n.logoutAfterMs);
        else if (key == "answer_delay_ms")
            ok = readInt(it, 0, kMaxDelayMs, n.answerDelayMs);
        else
            ok = false;
        if (!ok)
            err = "knobs: bad or unknown key \"" + key + "\"";
    }
    cJSON_Delete(root);
    if (ok)
        k = n;
    return ok;
}

bool loadKnobsFile(const std::string &path, Knobs &k, std::string &err)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        err = "knobs: cannot open " + path;
        return false;
    }
    std::string text;
    text.resize(kMaxFile + 1);
    f.read(&text[0], (std::streamsize)text.size());
    text.resize((size_t)f.gcount());
    return parseKnobs(text, k, err);
}

} // namespace testcam
