// Readers of camera replies, search answers and notifications.
#include "KMessageParse.h"
#include "KJsonReply.h"

#include <errno.h>
#include <functional>
#include <memory>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "KLogLatch.h"
#include "Logger.h"
#include "zd_tick.h"

// Turns the JSON text of camera replies, search answers and notifications into the caller's
// structures. Most parsers pass runParser a lambda that pulls fields out of the parsed tree; a
// missing or unusable required field raises ParseFailure, which runParser turns into a log line
// and -1. parseStorageDisk walks its tree without runParser and returns 0 on every path. Outputs
// are written while the fields are being read, so after a -1 a structure may hold a mix of new and
// earlier values.
LOGGING_CATEGORY("kevrin")

using namespace kmsg;

namespace {

// Longest piece of a text that is not JSON to show in the log.
const int kLoggedTextMax = 512;

// Lets a unique_ptr free the whole tree from its root, so it is released on the failure path of
// runParser too.
struct TreeDeleter
{
    void operator()(cJSON *tree) const { cJSON_Delete(tree); }
};
using Tree = std::unique_ptr<cJSON, TreeDeleter>;

// The text read within its length; null when it is not JSON.
Tree parseTree(const char *text, int length)
{
    // The length test comes before the cast because a negative length would become a huge size_t
    // and let the parser read far past the text.
    return Tree((text && length > 0) ? cJSON_ParseWithLength(text, static_cast<size_t>(length)) : nullptr);
}

// Parses the text (bounded by its length) and runs `read` on the tree; a
// failure is logged with its code and answered with -1. `onInvalid` runs
// when the text is not JSON at all.
template <typename Read>
int runParser(const char *text, int length, const char *throwText, Read read,
              const std::function<void()> &onInvalid = {})
{
    // Owns the tree until the function returns. Text pointers taken from it inside `read` die with
    // it, so `read` has to copy whatever it keeps.
    const Tree root = parseTree(text, length);
    try {
        if (!root) {
            // An empty std::function tests false, so parsers without a hook skip this. The hook
            // runs ahead of fail(1), which puts its log line before the one with the code.
            if (onInvalid)
                onInvalid();
            fail(1);
        }
        read(root.get());
    } catch (const ParseFailure &f) {
        // The code tells which step failed: "throw " with code 12 prints "(kmsgps) throw 12". No
        // other exception type is caught here.
        KLOG_ERROR_SCOPED("(kmsgps) throw", "(kmsgps) %s%d", throwText, f.code);
        return -1;
    }
    return 0;
}

// Exact, case-sensitive match. Null and unknown names give 0, which the parsers treat as a failure
// and do not store.
int videoEncoder(const char *t)
{
    if (t && strcmp(t, "H.265") == 0)
        return 2;
    if (t && strcmp(t, "H.264") == 0)
        return 1;
    return 0;
}

// Same contract as videoEncoder: 0 means null or unknown. PCM is known here, while parseVodSdp has
// its own, narrower match.
int audioEncoder(const char *t)
{
    if (t && strcmp(t, "G711A") == 0)
        return 33;
    if (t && strcmp(t, "G711U") == 0)
        return 34;
    if (t && strcmp(t, "PCM") == 0)
        return 35;
    return 0;
}

// One decimal int at *p (leading blanks allowed); false when none or out of range.
bool readInt(const char *&p, int &out)
{
    char *end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a leftover ERANGE would
    // reject a good number.
    errno = 0;
    const long v = strtol(p, &end, 10);
    // end == p means no digits were found. The INT32 limits matter where long has 64 bits; where
    // it has 32, ERANGE catches the overflow. On failure neither p nor out changes.
    if (end == p || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return false;
    out = static_cast<int>(v);
    p = end;
    return true;
}

// "width*height"; false unless both were read.
bool readResolution(const char *t, int &width, int &height)
{
    if (!t)
        return false;
    // For "1920*1080" the first read stops at the '*', the pointer steps over it and the second
    // read gives 1080. Text after the second number is ignored. The outputs are set after both
    // reads succeed, so a failure leaves the caller's values alone.
    const char *p = t;
    int w = 0, h = 0;
    if (!readInt(p, w) || *p != '*')
        return false;
    ++p;
    if (!readInt(p, h))
        return false;
    width = w;
    height = h;
    return true;
}

// The "Video" part of a codec notification, failure codes from `base`.
void readCodecVideo(const cJSON *root, KVideoEncPara &video, int base)
{
    // Codes count up from base: with base 2 a missing "Video" is 2, an unknown encoder 4 and an
    // unusable resolution 6.
    const cJSON *v = needObject(root, "Video", base);
    const cJSON *enc = need(v, "Encoder", base + 1);
    const int encoder = videoEncoder(textOf(enc));
    if (!encoder)
        fail(base + 2);
    video.encoder = encoder;
    const char *res = textOf(need(v, "Resolution", base + 3));
    int w = 0, h = 0;
    // readResolution accepts zero and negative numbers, so the positive check is made here.
    if (!readResolution(res, w, h) || w <= 0 || h <= 0)
        fail(base + 4);
    video.width = w;
    video.height = h;
}

// The audio part; false when "AudioEnable" is zero.
void readCodecAudio(const cJSON *root, KAudioEncPara &audio, int enableCode, int base)
{
    // With audio switched off the structure stays as the caller left it and the parse still counts
    // as a success.
    if (!needInt(root, "AudioEnable", enableCode))
        return;
    const cJSON *a = needObject(root, "Audio", base);
    const int encoder = audioEncoder(textOf(need(a, "Encoder", base + 1)));
    if (!encoder)
        fail(base + 2);
    audio.encoder = encoder;
    audio.sampleRate = needInt(a, "SampleRate", base + 3);
    audio.bitWidth = needInt(a, "BitWidth", base + 4);
    // Optional here, whereas parseLiveSdp fails with code 25 when the channel count is missing.
    optInt(a, "ChannelCount", audio.channelCount);
}

int digit(char c) { return (c >= '0' && c <= '9') ? c - '0' : -1; }

// A count from the camera, within what a device can have.
int boundedCount(int v)
{
    // Clamps instead of failing: -3 becomes 0, and anything above KDEVICE_MAX_STREAMS becomes that
    // limit.
    return qBound<int>(0, v, KDEVICE_MAX_STREAMS);
}

uint64_t runTime(double v)
{
    // Written as a negated comparison so that NaN also ends up as 0, along with zero and negative
    // values.
    if (!(v > 0))
        return 0;
    // As a double this literal rounds to 2^64, the first value that no longer fits. Casting it or
    // anything larger would be undefined, so the result saturates.
    if (v >= 18446744073709551615.0)
        return UINT64_MAX;
    return static_cast<uint64_t>(v);
}

} // namespace

// Reads one search answer into a record. Each required field has its own failure code, such as 15
// for SerialNo and 60 for MAC, while optional ones fall back to a default. The order counts in the
// second half: NetTypeSet, NetType and Status are read late because they adjust values set further
// up.
int KMessageParse::parseLanSearchData(const char *text, int length, KDevSrchUserData &rec)
{
    return runParser(text, length, " throw ", [&rec](const cJSON *root) {
        const cJSON *type = need(root, "DeviceType", 5);
        const char *typeText = textOf(type);
        if (typeText && strcmp(typeText, "IPC") == 0)
            rec.DeviceType = KDEVICE_TYPE_IPC;
        else if (typeText && strcmp(typeText, "NVR") == 0)
            rec.DeviceType = KDEVICE_TYPE_NVR;
        else
            fail(10);
        needField(rec.SerialNo, root, "SerialNo", 15);
        needField(rec.CloudID, root, "CloudID", 20);
        needField(rec.DeviceModel, root, "DeviceModel", 25);
        optField(rec.DeviceModel2, root, "DeviceModel2");
        needField(rec.DeviceName, root, "DeviceName", 30);
        rec.DHCP = needInt(root, "DHCP", 35);
        needField(rec.Address, root, "Address", 40);
        needField(rec.Submask, root, "Submask", 45);
        needField(rec.GateWay, root, "GateWay", 50);
        needField(rec.DNS, root, "DNS", 55);
        needField(rec.MAC, root, "MAC", 60);
        // Not taken from the answer; cleared so that a reused record keeps no earlier port.
        rec.Port = 0;
        needField(rec.SoftwareVersion, root, "SoftwareVersion", 70);

        // The default -1 keeps "not reported" apart from a reported 0; LampType and DayNightSwitch
        // do the same.
        rec.QWTEnable = intOr(root, "QWTEnable", -1);
        rec.IPAdaptive = intOr(root, "IPAdaptive", 0);
        rec.LampType = intOr(root, "LampType", -1);
        rec.DayNightSwitch = intOr(root, "DayNightSwitch", -1);
        optInt(root, "P2PEnable", rec.P2PEnable);
        optField(rec.P2PPID, root, "P2PPID");
        optField(rec.P2PQRCode, root, "P2PQRCode");
        const cJSON *run = item(root, "DeviceRunTime");
        // Taken from valuedouble because valueint is an int and cannot hold larger run times;
        // runTime then bounds the conversion.
        if (cJSON_IsNumber(run))
            rec.DeviceRunTime = runTime(run->valuedouble);

        rec.EthSupport = intOr(root, "EthSupport", 0);
        rec.WifiSupport = intOr(root, "WifiSupport", 0);
        rec.CellularSupport = intOr(root, "CellularSupport", 0);
        rec.LensCount = boundedCount(intOr(root, "LensCount", 1));

        // The values 1, 2 and 4 match the NetTypeSet bits below for wired, wireless and cellular.
        // An unknown or absent interface name leaves 0.
        rec.NetType = 0;
        if (const char *nif = textOf(item(root, "NetInterface"))) {
            if (strcmp(nif, "eth0") == 0)
                rec.NetType = 1;
            else if (strcmp(nif, "wlan0") == 0)
                rec.NetType = 2;
            else if (strcmp(nif, "usb0") == 0)
                rec.NetType = 4;
        }
        rec.RTSPPort = intOr(root, "RTSPPort", 554);
        rec.HTTPPort = intOr(root, "HTTPPort", 80);
        rec.StreamCount = boundedCount(intOr(root, "StreamCount", 2));
        optInt(root, "NetProtocolSet", rec.NetProtocolSet);
        optInt(root, "P2PType", rec.P2PType);

        int netTypes = 0;
        // The bits add support and do not withdraw it: 5 (1 + 4) sets EthSupport and
        // CellularSupport and leaves WifiSupport as read above.
        if (optInt(root, "NetTypeSet", netTypes)) {
            if (netTypes & 1)
                rec.EthSupport = 1;
            if (netTypes & 2)
                rec.WifiSupport = 1;
            if (netTypes & 4)
                rec.CellularSupport = 1;
        }
        // Read after the interface name so that an explicit number replaces the value derived from
        // it.
        optInt(root, "NetType", rec.NetType);

        int status = 0;
        // Bits 0x01, 0x04 and 0x08 can switch a flag on but not off, while Upgrading follows its
        // bit both ways. For example 0x25 sets QWTEnable, P2PEnable and Upgrading. An answer
        // without "Status" sets FactoryTestMode.
        if (optInt(root, "Status", status)) {
            if (status & 0x01)
                rec.QWTEnable = 1;
            if (status & 0x04)
                rec.P2PEnable = 1;
            if (status & 0x08)
                rec.FactoryTestMode = 1;
            rec.Upgrading = (status & 0x20) ? 1 : 0;
        } else {
            rec.FactoryTestMode = 1;
        }

        rec.StreamNumPerChannel = boundedCount(intOr(root, "StreamNumPerChannel", 2));
        // A reported channel count wins, after clamping. Otherwise it is derived from the streams:
        // 8 streams at 2 per channel give 4 channels, and 5 at 2 give 2.
        if (optInt(root, "ChannelNum", rec.ChannelNum)) {
            rec.ChannelNum = boundedCount(rec.ChannelNum);
        } else {
            // Rules out a division by zero and a quotient of 0; in both cases the device counts as
            // having one channel.
            const bool divisible = rec.StreamNumPerChannel >= 1 && rec.StreamCount >= rec.StreamNumPerChannel;
            rec.ChannelNum = divisible ? rec.StreamCount / rec.StreamNumPerChannel : 1;
        }
        rec.VUKPVersion = intOr(root, "VUKPVersion", 0x10001);
        // Stamped last, so a record whose required fields failed gets no new tick.
        rec.SearchTick = zd_tick_ms();
    }, [text, length] {
        // A null text or a negative length logs as empty. The camera's text is passed as an
        // argument of "%s", so percent signs in it are not read as a format.
        const size_t shown = (text && length > 0) ? static_cast<size_t>(length) : 0;
        const QString line = QStringLiteral("(kmsgps) invalid msg [%1]").arg(kLogText(text, shown, kLoggedTextMax));
        KLOG_ERROR_SCOPED("(kmsgps) invalid msg", "%s", qUtf8Printable(line));
    });
}

int KMessageParse::parseLiveSdp(const char *text, int length, KVideoEncPara &video, KAudioEncPara &audio)
{
    return runParser(text, length, "throw ", [&](const cJSON *root) {
        // Both enable flags are required, with codes 2 and 3; video failures use 10 to 14 and
        // audio failures 20 to 25. A stream that is switched off leaves its structure untouched.
        if (needInt(root, "VideoEnable", 2)) {
            const cJSON *v = needObject(root, "Video", 10);
            const int encoder = videoEncoder(textOf(need(v, "Encoder", 11)));
            if (!encoder)
                fail(12);
            video.encoder = encoder;
            video.width = needInt(v, "Width", 13);
            video.height = needInt(v, "Height", 14);
        }
        if (!needInt(root, "AudioEnable", 3))
            return;
        const cJSON *a = needObject(root, "Audio", 20);
        const int encoder = audioEncoder(textOf(need(a, "Encoder", 21)));
        if (!encoder)
            fail(22);
        audio.encoder = encoder;
        audio.sampleRate = needInt(a, "SampleRate", 23);
        audio.bitWidth = needInt(a, "BitWidth", 24);
        audio.channelCount = needInt(a, "ChannelCount", 25);
    });
}

int KMessageParse::parseCodecInfo(const char *text, int length, KVideoEncPara &video, KAudioEncPara &audio,
                                  int &stream)
{
    return runParser(text, length, "throw ", [&](const cJSON *root) {
        // Reset first, so a missing or odd "Stream" reports -1 and not the caller's earlier value.
        stream = -1;
        const char *s = textOf(item(root, "Stream"));
        // Flattens two digits into one index with two streams per channel, the first digit
        // counting from 0 and the second from 1: "01" gives 0, "02" gives 1, "11" gives 2 and "12"
        // gives 3.
        if (s && strlen(s) == 2)
            stream = 2 * digit(s[0]) - 1 + digit(s[1]);
        readCodecVideo(root, video, 2);
        // Video uses codes 2 to 6 and audio 9 to 14, so a logged code points to one part.
        readCodecAudio(root, audio, 9, 10);
    });
}

int KMessageParse::parseCodecInfo(const char *text, int length, KVideoEncPara &video)
{
    return runParser(text, length, "throw ", [&](const cJSON *root) { readCodecVideo(root, video, 2); });
}

int KMessageParse::parseCodecInfo(const char *text, int length, KAudioEncPara &audio)
{
    // Audio codes start at 2 here, so the same number means another step than in the combined
    // overload.
    return runParser(text, length, "throw ", [&](const cJSON *root) { readCodecAudio(root, audio, 2, 3); });
}

int KMessageParse::parseVodSdp(const char *text, int length, VodSdp &sdp)
{
    return runParser(text, length, "throw ", [&](const cJSON *root) {
        sdp.Channel = needInt(root, "Channel", 2);
        optInt(root, "FileID", sdp.FileID);
        // The flags are just recorded. Whether the "Video" and "Audio" parts below are read
        // depends on their presence, not on these flags.
        sdp.HasVideo = needInt(root, "VideoEnable", 3) != 0;
        sdp.HasAudio = needInt(root, "AudioEnable", 4) != 0;

        if (const cJSON *v = item(root, "Video")) {
            const int encoder = videoEncoder(textOf(need(v, "Encoder", 10)));
            if (!encoder)
                fail(11);
            sdp.Video.encoder = encoder;
            int w = intOr(v, "Width", 0);
            int h = intOr(v, "Height", 0);
            // "Resolution" is the fallback when either size is missing or 0, and it replaces both.
            // If it cannot be read, w and h keep their values and the next check fails with 15.
            if (w == 0 || h == 0)
                readResolution(textOf(item(v, "Resolution")), w, h);
            if (w == 0 || h == 0)
                fail(15);
            sdp.Video.width = w;
            sdp.Video.height = h;
        }

        const cJSON *a = item(root, "Audio");
        if (!a)
            return;
        // Accepts the two G711 variants; PCM, which the live parsers take, fails here with 21.
        const char *enc = textOf(need(a, "Encoder", 20));
        if (enc && strcmp(enc, "G711U") == 0)
            sdp.Audio.encoder = 34;
        else if (enc && strcmp(enc, "G711A") == 0)
            sdp.Audio.encoder = 33;
        else
            fail(21);
        sdp.Audio.sampleRate = needInt(a, "SampleRate", 22);
        sdp.Audio.bitWidth = needInt(a, "BitWidth", 23);
        sdp.Audio.channelCount = needInt(a, "ChannelCount", 24);
    });
}

namespace {
// Seconds since 1970 of a local "yyyyMMddTHHmmss" text; fails with code.
int64_t vodSeconds(const cJSON *element, const char *key, int code)
{
    // A missing text and a malformed one share the same code. "20240305T142530" is read as
    // 14:25:30 in this process's time zone, so the seconds depend on the PC's zone setting. The
    // quotes in the format make the T a literal.
    const char *t = needText(element, key, code);
    const QDateTime dt = QDateTime::fromString(QString::fromUtf8(t), QStringLiteral("yyyyMMdd'T'HHmmss"));
    if (!dt.isValid())
        fail(code);
    return dt.toSecsSinceEpoch();
}
} // namespace

int KMessageParse::parseVodQueryDayResult(const char *text, int length, VodQueryDayResult &result)
{
    return runParser(text, length, "throw ", [&](const cJSON *root) {
        // The count is stored as the camera states it and is not compared with the length of the
        // list.
        result.SumNum = needInt(root, "SumNum", 2);
        const cJSON *list = item(root, "VodList");
        // No list is a valid answer with nothing added, not a failure.
        if (!cJSON_IsArray(list))
            return;
        const cJSON *element = nullptr;
        cJSON_ArrayForEach(element, list)
        {
            if (!cJSON_IsObject(element))
                continue;
            VodFragment f;
            // One bad time fails the whole parse, yet the fragments before it stay in the result.
            f.BeginTime = vodSeconds(element, "BeginTime", 3);
            f.EndTime = vodSeconds(element, "EndTime", 4);
            // Appends without clearing first, so a result object used for two replies holds the
            // fragments of both.
            result.Fragments.append(f);
        }
    });
}

int KMessageParse::parseVodQueryMonthResult(const char *text, int length, VodQueryMonthResult &result)
{
    return runParser(text, length, "throw ",
                     [&](const cJSON *root) { result.Days = needInt(root, "Days", 2); });
}

int KMessageParse::parseDeviceTime(const char *text, int length, QDateTime &time)
{
    return runParser(text, length, "throw ", [&](const cJSON *root) {
        const char *t = needText(root, "UTCDateTime", 2);
        // The clock fields are the camera's UTC time as written; a text that
        // does not match gives an invalid time.
        QDateTime dt = QDateTime::fromString(QString::fromUtf8(t), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // Changes the zone label and keeps the clock fields: 14:00:00 stays 14:00:00. A conversion
        // with toUTC() would shift it by the PC's offset. An unmatched text still returns 0, so
        // callers need to check isValid().
        dt.setTimeSpec(Qt::UTC);
        time = dt;
    });
}

int KMessageParse::parseSerialNo(const char *text, int length, QString &serial)
{
    return runParser(text, length, "throw ", [&](const cJSON *root) {
        // The temporary record lends its field size, so the serial is cut just as in
        // parseLanSearchData and the two can be compared.
        KDevSrchUserData rec;
        needField(rec.SerialNo, root, "SerialNo", 2);
        serial = kTextString(rec.SerialNo);
    });
}

int KMessageParse::parseWifiData(const char *text, int length, KWifiData &wifi)
{
    return runParser(text, length, "throw ", [&](const cJSON *root) {
        wifi.Quality = needInt(root, "Quality", 2);
        wifi.Signal = needInt(root, "Signal", 3);
        wifi.Noise = needInt(root, "Noise", 4);
    });
}

int KMessageParse::parse4gSignal(const char *text, int length, K4GSignal &signal)
{
    // Signal level 0 to 4 as a strength in dBm; 0 is no signal.
    static const int kLevelDbm[] = {-10000, -104, -86, -76, -69};
    return runParser(text, length, "throw ", [&](const cJSON *root) {
        const int level = needInt(root, "Signal", 2);
        // Level 3 gives -76. A level outside the table leaves the previous strength in place and
        // does not fail the parse.
        if (level >= 0 && level <= 4)
            signal.Signal = kLevelDbm[level];
        signal.Noise = needInt(root, "Noise", 3);
    });
}

int KMessageParse::parseAlarm(const char *text, int length, KIPCAlarm &alarm)
{
    return runParser(text, length, "throw ", [&](const cJSON *root) {
        const cJSON *type = need(root, "Type", 2);
        // The type may arrive as a name or as a number. A name maps to its position in the table,
        // so "HumanDetect" is 2; an unknown name gives -1 and the parse still succeeds.
        if (const char *t = textOf(type)) {
            static const char *const kNames[] = {"MotionDetect", "AlarmIn", "HumanDetect", "VoiceDetect"};
            alarm.Type = -1;
            for (int i = 0; i < 4; ++i)
                if (strcmp(t, kNames[i]) == 0)
                    alarm.Type = i;
        } else if (cJSON_IsNumber(type)) {
            const int n = type->valueint;
            // Numbers 0 to 2 match the table positions, and 10 becomes 3 so that it agrees with
            // "VoiceDetect". Other numbers give -1.
            alarm.Type = (n >= 0 && n <= 2) ? n : (n == 10 ? 3 : -1);
        }
        const cJSON *status = need(root, "Status", 3);
        // A status that is present but not a number fails with the same code as a missing one.
        if (!cJSON_IsNumber(status))
            fail(3);
        alarm.Status = status->valueint;
    });
}

// Reports only through the status and never fails: a reply that is not JSON
// or names no disk reads as "no card".
int KMessageParse::parseStorageDisk(const char *text, int length, KStorageDisk &disk)
{
    const Tree root = parseTree(text, length);
    const cJSON *list = item(root.get(), "Disk");
    // An empty array means the same as no "Disk" entry.
    if (!list || (cJSON_IsArray(list) && cJSON_GetArraySize(list) < 1)) {
        disk.Status = KSTORAGE_NONE;
        return 0;
    }
    const cJSON *first = cJSON_GetArrayItem(list, 0);
    // A "Disk" value without children, such as a plain number, ends here with the structure
    // unchanged.
    if (!first)
        return 0;
    optInt(first, "PartitionNumber", disk.PartitionNumber);
    optInt(first, "TotalSpace", disk.TotalSpace);
    optInt(first, "FreeSpace", disk.FreeSpace);
    int status = 0;
    // A reported status takes precedence. Without one, zero total space reads as KSTORAGE_NO_INFO,
    // and any other size leaves the caller's status as it was.
    if (optInt(first, "Status", status))
        disk.Status = static_cast<KStorageStatus>(status);
    else if (disk.TotalSpace == 0)
        disk.Status = KSTORAGE_NO_INFO;
    return 0;
}
