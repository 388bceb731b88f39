/*
 * Keeps the search record as a cJSON tree that the search answers are printed from. build fills it
 * with defaults from the interface, lays the checked keys of the record file over them and swaps
 * the new tree in only when all of it holds. applyNetwork and applyFactoryTestMode then change
 * single keys of that tree and return a set-up result code; before a successful build they refuse.
 * There is no locking here, so the caller must keep calls from overlapping.
 */
#include "testcam_search_record.h"

#include <arpa/inet.h>
#include <cjson/cJSON.h>
#include <string.h>

#include <set>
#include <string>

#include "testcam_search_login.h"

namespace testcam {

namespace {

// A search answer travels in one datagram with a 24-byte header.
constexpr size_t kMaxJson = 4096 - 24;
// One bit of Status; the others are kept when the mode changes.
constexpr int kFactoryModeBit = 0x08;

// checkOverrides asks for a text under these keys and a number under the next ones. A key in
// neither table goes into the record with whatever type it has.
const char *const kTextKeys[] = {"DeviceType", "SerialNo", "CloudID", "DeviceModel", "DeviceModel2", "DeviceName",
                                 "Address", "Submask", "GateWay", "DNS", "MAC", "SoftwareVersion", "NetInterface",
                                 "P2PPID", "P2PQRCode"};
const char *const kNumberKeys[] = {"DHCP", "Status", "QWTEnable", "IPAdaptive", "LampType", "DayNightSwitch",
                                   "P2PEnable", "DeviceRunTime", "EthSupport", "WifiSupport", "CellularSupport",
                                   "LensCount", "RTSPPort", "HTTPPort", "StreamCount", "NetProtocolSet", "P2PType",
                                   "NetTypeSet", "NetType", "StreamNumPerChannel", "ChannelNum", "VUKPVersion"};
// applyNetwork walks this table in step with its own addrKeys, so both must keep the same order:
// IP goes to Address, the other three keep their names.
const char *const kAddressKeys[] = {"Address", "Submask", "GateWay", "DNS"};

// Takes over value. An existing key is replaced, since adding it again would leave two copies and
// lookups would go on finding the old one.
void put(cJSON *o, const char *key, cJSON *value)
{
    if (cJSON_GetObjectItemCaseSensitive(o, key))
        cJSON_ReplaceItemInObjectCaseSensitive(o, key, value);
    else
        cJSON_AddItemToObject(o, key, value);
}

void putText(cJSON *o, const char *key, const std::string &text)
{
    put(o, key, cJSON_CreateString(text.c_str()));
}

void putNumber(cJSON *o, const char *key, double v)
{
    put(o, key, cJSON_CreateNumber(v));
}

// Gives null both for a missing key and for a value that is not a text. The pointer belongs to the
// tree and ends with it, or when the key is replaced.
const char *textOf(const cJSON *o, const char *key)
{
    const cJSON *v = cJSON_GetObjectItemCaseSensitive(o, key);
    return cJSON_IsString(v) ? v->valuestring : nullptr;
}

// Writes *out, in network order, only on success.
bool parseIp(const char *text, uint32_t *out)
{
    in_addr a{};
    if (!text || inet_pton(AF_INET, text, &a) != 1)
        return false;
    *out = a.s_addr;
    return true;
}

bool isMask(uint32_t mask)
{
    uint32_t m = ntohl(mask);
    return m != 0 && ((~m + 1) & ~m) == 0;
}

bool isHostAddress(uint32_t addr)
{
    uint32_t a = ntohl(addr);
    return a != 0 && a != 0xFFFFFFFFu && (a >> 28) != 0xE;
}

// The caller owns the returned tree. The serial number is TC and the interface's MAC without
// colons, so 02:00:5E:10:00:01 gives TC02005E100001; a MAC from the record file does not change
// it.
cJSON *defaults(const NicInfo &nic)
{
    std::string mac = macText(nic.mac);
    std::string serial = "TC";
    for (char c : mac)
        if (c != ':')
            serial += c;
    cJSON *o = cJSON_CreateObject();
    putText(o, "DeviceType", "IPC");
    putText(o, "SerialNo", serial);
    putText(o, "CloudID", "");
    putText(o, "DeviceModel", "TC-IPC1");
    putText(o, "DeviceModel2", "TC-IPC1");
    putText(o, "DeviceName", "testcam");
    putNumber(o, "DHCP", 0);
    putText(o, "Address", ipText(nic.addr));
    putText(o, "Submask", ipText(nic.mask));
    putText(o, "GateWay", "0.0.0.0");
    putText(o, "DNS", "0.0.0.0");
    putText(o, "MAC", mac);
    putText(o, "SoftwareVersion", "V01.10.00");
    putNumber(o, "EthSupport", 1);
    putNumber(o, "NetType", 1);
    putNumber(o, "Status", 0);
    putNumber(o, "ChannelNum", 1);
    putNumber(o, "StreamNumPerChannel", 2);
    putNumber(o, "StreamCount", 2);
    putNumber(o, "NetProtocolSet", 0x80);
    putNumber(o, "VUKPVersion", 0x20002);
    return o;
}

// A key given twice would be checked in its first copy and used in its last.
const char *duplicateKey(const cJSON *o)
{
    std::set<std::string> seen;
    for (const cJSON *item = o->child; item; item = item->next)
        if (item->string && !seen.insert(item->string).second)
            return item->string;
    return nullptr;
}

bool checkOverrides(const cJSON *o, std::string &err)
{
    if (const char *twice = duplicateKey(o)) {
        err = std::string("\"") + twice + "\" is given twice";
        return false;
    }
    for (const char *k : kTextKeys) {
        const cJSON *v = cJSON_GetObjectItemCaseSensitive(o, k);
        if (v && !cJSON_IsString(v)) {
            err = std::string("\"") + k + "\" must be a text";
            return false;
        }
    }
    for (const char *k : kNumberKeys) {
        const cJSON *v = cJSON_GetObjectItemCaseSensitive(o, k);
        if (v && !cJSON_IsNumber(v)) {
            err = std::string("\"") + k + "\" must be a number";
            return false;
        }
    }
    // The status bits are read back when the factory test mode changes.
    const cJSON *status = cJSON_GetObjectItemCaseSensitive(o, "Status");
    // The range is tested first, so the conversion to int only sees values that fit.
    if (status
        && (status->valuedouble < 0 || status->valuedouble > 0xFFFF || status->valuedouble != int(status->valuedouble))) {
        err = "\"Status\" must be a whole number from 0 to 65535";
        return false;
    }
    const char *type = textOf(o, "DeviceType");
    if (type && strcmp(type, "IPC") != 0 && strcmp(type, "NVR") != 0) {
        err = "\"DeviceType\" must be \"IPC\" or \"NVR\"";
        return false;
    }
    uint8_t mac[6];
    const char *macValue = textOf(o, "MAC");
    if (macValue && !parseMac(macValue, mac)) {
        err = "\"MAC\" must read like 02:00:00:00:00:01";
        return false;
    }
    for (const char *k : kAddressKeys) {
        uint32_t a;
        const char *t = textOf(o, k);
        if (t && !parseIp(t, &a)) {
            err = std::string("\"") + k + "\" must be a dotted IPv4 address";
            return false;
        }
    }
    return true;
}

} // namespace

SearchRecord::SearchRecord() = default;

SearchRecord::~SearchRecord()
{
    cJSON_Delete(root_);
}

// Works on a tree of its own until everything has passed, so a failure leaves the previous record,
// MAC and mode in force.
bool SearchRecord::build(const NicInfo &nic, const std::string &overrides, std::string &err)
{
    cJSON *o = defaults(nic);
    if (!overrides.empty()) {
        cJSON *extra = cJSON_ParseWithLength(overrides.data(), overrides.size());
        // Text that does not parse gives null, which is no object either, so both cases end in the
        // same message.
        bool ok = cJSON_IsObject(extra);
        if (!ok)
            err = "the search record must be one JSON object";
        else
            ok = checkOverrides(extra, err);
        // Copies each item, because extra still owns its own and is deleted right after.
        for (cJSON *item = ok ? extra->child : nullptr; item; item = item->next)
            put(o, item->string, cJSON_Duplicate(item, true));
        cJSON_Delete(extra);
        if (!ok) {
            cJSON_Delete(o);
            return false;
        }
    }
    char *text = cJSON_PrintUnformatted(o);
    // The limit is 4096 - 24 = 4072 characters. A failed print gives null and counts as not
    // fitting.
    bool fits = text && strlen(text) <= kMaxJson;
    cJSON_free(text);
    if (!fits) {
        err = "the search record does not fit one datagram";
        cJSON_Delete(o);
        return false;
    }
    // Needs no check of the result: the text comes from macText or has passed checkOverrides.
    // Status is likewise known to be a number.
    parseMac(textOf(o, "MAC"), mac_);
    const cJSON *status = cJSON_GetObjectItemCaseSensitive(o, "Status");
    factoryMode_ = (int(status->valuedouble) & kFactoryModeBit) ? 1 : 0;
    cJSON_Delete(root_);
    root_ = o;
    return true;
}

std::string SearchRecord::json() const
{
    if (!root_)
        return std::string();
    char *text = cJSON_PrintUnformatted(root_);
    std::string out = text ? text : "";
    cJSON_free(text);
    return out;
}

// Checks run from the body's form to the camera it names, the login and last the addresses, and
// the first failure decides the code. Only the record changes; the interface keeps its settings.
int SearchRecord::applyNetwork(const std::string &body, const std::string &user, const std::string &password)
{
    if (!root_)
        return kSetupBadParam;
    cJSON *b = cJSON_ParseWithLength(body.data(), body.size());
    int result = kSetupOk;
    // If the body did not parse, b is null and these lookups give null too, so the object check
    // below can come after them.
    const cJSON *dhcp = cJSON_GetObjectItemCaseSensitive(b, "DHCP");
    uint8_t named[6];
    const char *mac = textOf(b, "MAC");
    const char *serial = textOf(b, "SerialNo");
    uint32_t addr[4] = {0, 0, 0, 0};   // IP, Submask, GateWay, DNS
    const char *addrKeys[4] = {"IP", "Submask", "GateWay", "DNS"};
    if (!cJSON_IsObject(b) || !cJSON_IsNumber(dhcp) || (dhcp->valuedouble != 0 && dhcp->valuedouble != 1))
        result = kSetupBadData;
    else if ((mac && (!parseMac(mac, named) || memcmp(named, mac_, 6) != 0))
             || (serial && strcmp(serial, textOf(root_, "SerialNo")) != 0))
        result = kSetupBadParam;   // meant for another camera
    else if (!textOf(b, "Username") || !textOf(b, "Password") || !textOf(b, "EncryptKey"))
        result = kSetupUnauthorized;
    else if (!setupLoginMatches(textOf(b, "Username"), textOf(b, "Password"), textOf(b, "EncryptKey"), user, password))
        result = kSetupWrongLogin;
    else if (dhcp->valuedouble == 0) {
        for (int i = 0; i < 4 && result == kSetupOk; ++i)
            if (!parseIp(textOf(b, addrKeys[i]), &addr[i]))
                result = kSetupBadData;
        if (result == kSetupOk && (!isHostAddress(addr[0]) || !isMask(addr[1])))
            result = kSetupBadData;
    }
    // Nothing is written before every check has passed, so a refused request leaves no
    // half-changed record.
    if (result == kSetupOk) {
        putNumber(root_, "DHCP", dhcp->valuedouble);
        // Without a DHCP server on the link the camera keeps its addresses.
        for (int i = 0; i < 4 && dhcp->valuedouble == 0; ++i)
            putText(root_, kAddressKeys[i], ipText(addr[i]));
    }
    cJSON_Delete(b);
    return result;
}

// Any mode but 0 sets the bit: Status 17 becomes 25, and mode 0 brings back 17. factoryMode_ keeps
// the number as given, while build can only set it to 0 or 1.
int SearchRecord::applyFactoryTestMode(int mode)
{
    if (!root_)
        return kSetupBadParam;
    const cJSON *status = cJSON_GetObjectItemCaseSensitive(root_, "Status");
    int bits = int(status->valuedouble) & ~kFactoryModeBit;
    putNumber(root_, "Status", bits | (mode ? kFactoryModeBit : 0));
    factoryMode_ = mode;
    return kSetupOk;
}

} // namespace testcam
