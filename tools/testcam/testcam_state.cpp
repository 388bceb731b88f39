/*
 * Holds the parameter bodies and writes the files of an upgrade or import. A parameter comes from
 * the canned bodies until a set succeeds; from then on the merged body is kept whole in params_. A
 * transfer command first goes to steps_, and only a step it accepts reaches the disk; a failed
 * write cancels the transfer. Nothing here takes a lock, so threads sharing one state have to take
 * turns.
 */
#include "testcam_state.h"

#include <stdio.h>
#include <string.h>

#include <cjson/cJSON.h>

#include "testcam_replies.h"

namespace testcam {

namespace {

constexpr uint32_t kOk = 100;
constexpr uint32_t kInvalidMsg = 110;
constexpr uint32_t kIoFail = 126;
constexpr size_t kMaxParamBody = 64 * 1024;

} // namespace

std::string CameraState::param(uint16_t kind) const
{
    auto it = params_.find(kind);
    return it == params_.end() ? cannedParam(kind) : it->second;
}

// Merges the given keys into the current body: {"Signal":1} over {"Signal":3,"Noise":-100} gives
// {"Signal":1,"Noise":-100}. The stored body changes only when the merged text fits the limit.
uint32_t CameraState::setParam(uint16_t kind, const std::vector<uint8_t> &body)
{
    // A body ends at its first zero, as a text would.
    std::string text(body.begin(), body.end());
    text = text.substr(0, text.find('\0'));
    if (text.size() > kMaxParamBody)
        return kInvalidMsg;
    cJSON *set = cJSON_Parse(text.c_str());
    cJSON *now = cJSON_Parse(param(kind).c_str());
    uint32_t rc = kInvalidMsg;
    if (cJSON_IsObject(set) && cJSON_IsObject(now)) {
        // Each item is detached before it is handed over, so it has one owner and the two deletes
        // below do not free it twice.
        while (cJSON *item = set->child) {
            cJSON_DetachItemViaPointer(set, item);
            const std::string key = item->string ? item->string : ""; // the calls below free item->string
            if (cJSON_GetObjectItemCaseSensitive(now, key.c_str()))
                cJSON_ReplaceItemInObjectCaseSensitive(now, key.c_str(), item);
            else
                cJSON_AddItemToObject(now, key.c_str(), item);
        }
        char *merged = cJSON_PrintUnformatted(now);
        if (merged && strlen(merged) <= kMaxParamBody) {
            params_[kind] = merged;
            rc = kOk;
        }
        cJSON_free(merged);
    }
    cJSON_Delete(set);
    cJSON_Delete(now);
    return rc;
}

// Goes through setParam so the other device information keys survive. Text that does not parse, or
// has no string SerialNo, changes nothing.
void CameraState::takeSerialFrom(const std::string &searchJson)
{
    cJSON *record = cJSON_Parse(searchJson.c_str());
    const cJSON *serial = cJSON_GetObjectItemCaseSensitive(record, "SerialNo");
    if (cJSON_IsString(serial)) {
        cJSON *body = cJSON_CreateObject();
        cJSON_AddStringToObject(body, "SerialNo", serial->valuestring);
        char *text = cJSON_PrintUnformatted(body);
        if (text)
            setParam(kParamBaseInfo, std::vector<uint8_t>(text, text + strlen(text)));
        cJSON_free(text);
        cJSON_Delete(body);
    }
    cJSON_Delete(record);
}

bool CameraState::store(const char *name, const std::vector<uint8_t> &data, bool append)
{
    if (stored_ + data.size() > kMaxStoredBytes)
        return false;
    // Counted over all files and transfers and even without a folder; overwriting a file gives
    // nothing back.
    stored_ += data.size();
    if (storeDir_.empty())
        return true;
    FILE *f = fopen((storeDir_ + "/" + name).c_str(), append ? "ab" : "wb");
    if (!f)
        return false;
    // Empty data still creates or empties the file. The result of fclose counts too, since
    // buffered bytes may fail only there.
    const bool ok = data.empty() || fwrite(data.data(), 1, data.size(), f) == data.size();
    return fclose(f) == 0 && ok;
}

void CameraState::keepPrevious(const char *name, const char *previous)
{
    if (!storeDir_.empty())
        rename((storeDir_ + "/" + name).c_str(), (storeDir_ + "/" + previous).c_str());
}

uint32_t CameraState::transfer(uint64_t peer, uint32_t cmd, const std::vector<uint8_t> &payload)
{
    const uint32_t rc = steps_.step(peer, cmd, payload);
    if (rc != kOk)
        return rc;
    bool ok = true;
    switch (cmd) {
    case kOtaStart:
        // The data file is emptied here because the chunks are appended to it.
        ok = store("ota_header.bin", payload, false) && store("ota_data.bin", {}, false);
        break;
    case kOtaData:
        ok = store("ota_data.bin", payload, true);
        break;
    case kImportStart:
        // The import before stays readable, so that both packages of a
        // two-package import can be compared.
        keepPrevious("import_header.bin", "import_prev_header.bin");
        keepPrevious("import_data.bin", "import_prev_data.bin");
        ok = store("import_header.bin", payload, false) && store("import_data.bin", {}, false);
        break;
    case kImportData:
        ok = store("import_data.bin", payload, true);
        break;
    default:
        break;
    }
    if (!ok)
        steps_.cancel(); // what was kept is incomplete
    return ok ? kOk : kIoFail;
}

} // namespace testcam
