/*
 * Turns JSON text into the switches that bend the camera's answers. The small readers at the top
 * each check one value's type and range and write to their output only when the value passes. The
 * readers for faults, notices and media walk an object's members and refuse the first key they
 * don't know. The entry points work on a copy or a fresh object and store it in the caller's Knobs
 * at the end, so a refused input leaves those settings as they were. Later calls on the same Knobs
 * add to what earlier ones set.
 */
#include "testcam_knobs.h"

#include <cjson/cJSON.h>
#include <ctype.h>
#include <math.h>
#include <string.h>

#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "testcam_commands.h"

namespace testcam {

namespace {

// Limit in bytes on the JSON text, checked by both parsing entry points before cJSON sees it.
constexpr size_t kMaxFile = 65536;
// Ten minutes, the upper bound shared by the millisecond settings.
constexpr int kMaxDelayMs = 600000;

// Takes whole numbers from lo to hi, both included: 2.0 passes, 2.5 and "2" do not. A null item
// fails too, as cJSON_IsNumber is false for it.
bool readInt(const cJSON *it, int lo, int hi, int &out)
{
    if (!cJSON_IsNumber(it) || !isfinite(it->valuedouble) || floor(it->valuedouble) != it->valuedouble ||
        it->valuedouble < lo || it->valuedouble > hi)
        return false;
    // The range check has to come first, because converting a double that doesn't fit an int is
    // undefined behaviour.
    out = (int)it->valuedouble;
    return true;
}

// Separate from readInt because an int can't hold the upper half of the range. It reads
// valuedouble since cJSON clamps valueint at INT_MAX, while a double holds every 32-bit value
// exactly.
bool readU32(const cJSON *it, uint32_t &out)
{
    if (!cJSON_IsNumber(it) || !isfinite(it->valuedouble) || floor(it->valuedouble) != it->valuedouble ||
        it->valuedouble < 0 || it->valuedouble > 4294967295.0)
        return false;
    out = (uint32_t)it->valuedouble;
    return true;
}

// Accepts JSON true and false only; the numbers 0 and 1 are refused.
bool readBool(const cJSON *it, bool &out)
{
    if (!cJSON_IsBool(it))
        return false;
    out = cJSON_IsTrue(it);
    return true;
}

// Two digits make one byte, in either case: "0aFF" gives 0x0A, 0xFF. An empty string is valid and
// gives an empty payload.
bool readHex(const cJSON *it, std::vector<uint8_t> &out)
{
    if (!cJSON_IsString(it))
        return false;
    const std::string h = it->valuestring;
    // The size limit counts decoded bytes, so the text may have twice as many characters.
    if (h.size() % 2 || h.size() / 2 > kMaxFaultPayload)
        return false;
    std::vector<uint8_t> b;
    for (size_t i = 0; i < h.size(); i += 2) {
        const std::string two = h.substr(i, 2);
        // Both characters are tested because strtoul alone would also take a sign, a leading space
        // or a "0x" prefix, and would read "+1" as 1.
        if (!isxdigit((unsigned char)two[0]) || !isxdigit((unsigned char)two[1]))
            return false;
        b.push_back((uint8_t)strtoul(two.c_str(), nullptr, 16));
    }
    out = b;
    return true;
}

// The bytes are taken as they stand, without the terminating zero.
bool readText(const cJSON *it, std::vector<uint8_t> &out)
{
    if (!cJSON_IsString(it) || strlen(it->valuestring) > kMaxFaultPayload)
        return false;
    out.assign(it->valuestring, it->valuestring + strlen(it->valuestring));
    return true;
}

// Also bounds the "burn_progress" list.
constexpr size_t kMaxDelays = 64;

// An array of 1 to maxCount integers, each lo to hi.
bool readIntArray(const cJSON *it, size_t maxCount, int lo, int hi, std::vector<int> &out)
{
    // An empty array is refused, since an empty vector in the settings already stands for the
    // default behaviour.
    if (!cJSON_IsArray(it) || cJSON_GetArraySize(it) < 1 || (size_t)cJSON_GetArraySize(it) > maxCount)
        return false;
    // Collected aside so that a bad element halfway through leaves out unchanged.
    std::vector<int> d;
    int v = 0;
    for (const cJSON *e = it->child; e; e = e->next) {
        if (!readInt(e, lo, hi, v))
            return false;
        d.push_back(v);
    }
    out = d;
    return true;
}

// A single number becomes a list of one, which then holds for every request because the last delay
// repeats.
bool readDelays(const cJSON *it, std::vector<int> &out)
{
    if (cJSON_IsArray(it))
        return readIntArray(it, kMaxDelays, 0, kMaxDelayMs, out);
    int v = 0;
    if (!readInt(it, 0, kMaxDelayMs, v))
        return false;
    out.assign(1, v);
    return true;
}

// Fills f key by key and may leave it half filled on failure, so callers pass a fresh fault and
// drop it when this returns false.
bool readFault(const cJSON *obj, CommandFault &f, std::string &err)
{
    if (!cJSON_IsObject(obj)) {
        err = "knobs: a command's fault must be an object";
        return false;
    }
    for (const cJSON *it = obj->child; it; it = it->next) {
        const std::string key = it->string ? it->string : "";
        bool ok;
        // The range starts at 0, so the default of -1, which leaves the result alone, is had only
        // by omitting the key.
        if (key == "result")
            ok = readInt(it, 0, 255, f.result);
        else if (key == "result_times")
            ok = readInt(it, 0, 1000000, f.resultTimes);
        else if (key == "result_from_param")
            ok = readBool(it, f.resultFromParam);
        else if (key == "delay_ms")
            ok = readDelays(it, f.delayMs);
        else if (key == "jitter_ms")
            ok = readInt(it, 0, kMaxDelayMs, f.jitterMs);
        else if (key == "later_delay_ms")
            ok = readInt(it, 0, kMaxDelayMs, f.laterDelayMs);
        else if (key == "drop")
            ok = readBool(it, f.drop);
        else if (key == "wrong_len")
            ok = readBool(it, f.wrongLen);
        else if (key == "numbered")
            ok = readBool(it, f.numbered);
        else if (key == "payload")
            ok = f.hasPayload = readText(it, f.payload);
        else if (key == "payload_hex")
            ok = f.hasPayload = readHex(it, f.payload);
        else
            ok = false;
        // "payload" and "payload_hex" fill the same field, so when both are given the later one
        // wins.
        if (!ok) {
            err = "knobs: bad or unknown command key \"" + key + "\"";
            return false;
        }
    }
    return true;
}

// Writes into k as it goes; parseKnobs passes its working copy, so entries stored before a bad one
// are lost with that copy.
bool readFaults(const cJSON *obj, Knobs &k, std::string &err)
{
    if (!cJSON_IsObject(obj)) {
        err = "knobs: \"commands\" must be an object";
        return false;
    }
    for (const cJSON *it = obj->child; it; it = it->next) {
        uint32_t cmd = 0;
        if (!commandNumber(it->string ? it->string : "", cmd)) {
            err = std::string("knobs: unknown command \"") + (it->string ? it->string : "") + "\"";
            return false;
        }
        // Starts from the defaults for each entry, so a command named again loses its former fault
        // entirely instead of having the two merged. The same holds when one entry uses the name
        // and another the number.
        CommandFault f;
        if (!readFault(it, f, err))
            return false;
        k.commands[cmd] = f;
    }
    return true;
}

bool readNotices(const cJSON *arr, Knobs &k, std::string &err)
{
    // Set up front for all the early returns below and cleared on success. Left in place, it would
    // hide the message for a bad key that follows, as parseKnobs writes its own only when err is
    // empty.
    err = "knobs: bad \"notices\"";
    if (!cJSON_IsArray(arr) || (size_t)cJSON_GetArraySize(arr) > kMaxNotices)
        return false;
    std::vector<Notice> out;
    for (const cJSON *e = arr->child; e; e = e->next) {
        if (!cJSON_IsObject(e))
            return false;
        Notice n;
        bool haveKind = false;
        for (const cJSON *it = e->child; it; it = it->next) {
            const std::string key = it->string ? it->string : "";
            int v = 0;
            bool ok;
            if (key == "kind") {
                // "kind" picks the command number and is the one key a notice must have; the
                // others fall back to the defaults in Notice.
                ok = cJSON_IsString(it) && noticeCommand(it->valuestring, n.cmd);
                haveKind = ok;
            } else if (key == "channel") {
                ok = readInt(it, 0, 255, v);
                // On a failed read v is still 0, which does no harm because n is dropped just
                // below.
                n.channel = (uint8_t)v;
            } else if (key == "after_ms") {
                ok = readInt(it, 0, kMaxDelayMs, n.afterMs);
            } else if (key == "param") {
                ok = readInt(it, 0, 1000000, v);
                n.param = (uint32_t)v;
            } else if (key == "payload") {
                ok = readText(it, n.payload);
            } else {
                ok = false;
            }
            if (!ok)
                return false;
        }
        if (!haveKind)
            return false;
        out.push_back(n);
    }
    // The new list replaces the old one as a whole, so an empty array removes all notices.
    k.notices = out;
    err.clear();
    return true;
}

constexpr size_t kMaxPictureTypes = 16;

// Each element must lie between kFrameP and kFrameVidr, which covers the three picture types 1 to
// 3. An empty list is refused.
bool readPictureTypes(const cJSON *arr, std::vector<uint8_t> &out)
{
    if (!cJSON_IsArray(arr) || cJSON_GetArraySize(arr) < 1 || (size_t)cJSON_GetArraySize(arr) > kMaxPictureTypes)
        return false;
    std::vector<uint8_t> types;
    for (const cJSON *e = arr->child; e; e = e->next) {
        int t = 0;
        if (!readInt(e, kFrameP, kFrameVidr, t))
            return false;
        types.push_back((uint8_t)t);
    }
    out = types;
    return true;
}

bool readMedia(const cJSON *obj, MediaShape &m, std::string &err)
{
    if (!cJSON_IsObject(obj)) {
        err = "knobs: \"media\" must be an object";
        return false;
    }
    // Starting from the current shape keeps the values of keys that are not given, unlike a
    // command's fault, which starts from the defaults.
    MediaShape n = m;
    for (const cJSON *it = obj->child; it; it = it->next) {
        const std::string key = it->string ? it->string : "";
        int v = 0;
        bool ok;
        if (key == "v1_struct_size") {
            ok = readInt(it, (int)kMediaHeaderV1Len, (int)kMaxV1StructSize, v);
            n.v1StructSize = (uint32_t)v;
        } else if (key == "audio_channels") {
            ok = readInt(it, 0, 2, v);
            n.audioChannels = (uint16_t)v;
        } else if (key == "audio_codec_id") {
            ok = readU32(it, n.audioCodec);
        } else if (key == "header_stream") {
            ok = readInt(it, -1, 255, n.headerStream);
        } else if (key == "picture_types") {
            ok = readPictureTypes(it, n.pictureTypes);
        } else if (key == "empty_description") {
            ok = readBool(it, n.emptyDescription);
        } else {
            ok = false;
        }
        if (!ok) {
            err = "knobs: bad or unknown media key \"" + key + "\"";
            return false;
        }
    }
    m = n;
    return true;
}

} // namespace

// Sets the fault of one command and leaves the rest of k alone. An earlier fault for the same
// command is replaced, not merged.
bool parseCommandFault(const std::string &name, const std::string &json, Knobs &k, std::string &err)
{
    uint32_t cmd = 0;
    if (!commandNumber(name, cmd)) {
        err = "unknown command \"" + name + "\"";
        return false;
    }
    if (json.size() > kMaxFile) {
        err = "command fault too long";
        return false;
    }
    cJSON *root = cJSON_ParseWithLength(json.data(), json.size());
    // Text that doesn't parse gives a null root, which readFault reports as not being an object;
    // cJSON_Delete accepts null as well.
    CommandFault f;
    const bool ok = readFault(root, f, err);
    cJSON_Delete(root);
    if (ok)
        k.commands[cmd] = f;
    return ok;
}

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
    // All keys are applied to this copy and stored only if every one passes, so an error in the
    // last key also undoes the first.
    Knobs n = k;
    bool ok = true;
    err.clear();
    // Stops at the first bad key, so err describes that one.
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
        else if (key == "bitrate_kbps")
            ok = readInt(it, 0, kMaxBitrateKbps, n.bitrateKbps) && bitrateAllowed(n.bitrateKbps);
        else if (key == "buffer_full_every")
            ok = readInt(it, 0, 1000000, n.bufferFullEvery) && n.bufferFullEvery != 1;
        else if (key == "buffer_full_ms")
            ok = readInt(it, 0, kMaxDelayMs, n.bufferFullMs);
        else if (key == "format_progress")
            ok = readIntArray(it, kMaxFormatProgress, -1, 100, n.formatProgress);
        else if (key == "silent_after_chunks")
            ok = readInt(it, 0, 1000000, n.silentAfterChunks);
        else if (key == "bad_replies")
            ok = readInt(it, 0, 1000000, n.badReplies);
        else if (key == "burn_progress")
            ok = readIntArray(it, kMaxDelays, 0, 1000, n.burnProgress);
        else if (key == "commands")
            ok = readFaults(it, n, err);
        else if (key == "notices")
            ok = readNotices(it, n, err);
        else if (key == "media")
            ok = readMedia(it, n.media, err);
        else
            ok = false;
        // The nested readers leave a more exact message, which is kept; the plain readers leave
        // err empty.
        if (!ok && err.empty())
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
    // One byte more than the limit, so that a longer file is noticed: one of 70000 bytes yields
    // 65537, which parseKnobs refuses as too long instead of parsing a cut-off text.
    text.resize(kMaxFile + 1);
    f.read(&text[0], (std::streamsize)text.size());
    // A shorter file ends the read early and sets the stream's fail bit, so the length comes from
    // gcount and not from the stream state.
    text.resize((size_t)f.gcount());
    return parseKnobs(text, k, err);
}

} // namespace testcam
