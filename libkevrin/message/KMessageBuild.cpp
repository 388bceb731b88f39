// Command bodies. Keys stand in the order the cameras expect.
#include "KMessageParse.h"
#include "KJsonBody.h"
#include "KMessageTime.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include "Logger.h"
#include "vukc_api.h"

LOGGING_CATEGORY("kevrin")

using kmsg::fieldText;
using kmsg::JsonBody;

namespace {

// The parameter value is the index, so the order is part of the interface: position 2 sends "Right
// Top". Reordering a table changes what existing settings mean.
const char *const kPositions[] = {"Left Top", "Left Bottom", "Right Top", "Right Bottom"};
const char *const kDateFormats[] = {"YYYY-MM-DD", "YYYY/MM/DD", "MM-DD-YYYY", "MM/DD/YYYY", "DD-MM-YYYY", "DD/MM/YYYY"};
const char *const kTimeFormats[] = {"12", "24"};
// Entries 5 to 11 hold the places between Russian at 4 and Turkish at 12. Dropping one would shift
// Turkish to another index.
const char *const kLanguages[] = {"SimplifiedChinese", "English", "Korean", "TraditionalChinese", "Russian", "", "",
                                  "", "", "", "", "", "Turkish", ""};
// Half-hour and quarter-hour zones have entries of their own, so an index is not an hour offset:
// UTC+00:00 is 14, UTC+05:45 is 23 and UTC+08:00 is 27. A zone inserted in the middle would
// renumber those after it.
const char *const kTimeZones[] = {
    "UTC-12:00", "UTC-11:00", "UTC-10:00", "UTC-09:00", "UTC-08:00", "UTC-07:00", "UTC-06:00",
    "UTC-05:00", "UTC-04:30", "UTC-04:00", "UTC-03:30", "UTC-03:00", "UTC-02:00", "UTC-01:00",
    "UTC+00:00", "UTC+01:00", "UTC+02:00", "UTC+03:00", "UTC+03:30", "UTC+04:00", "UTC+04:30",
    "UTC+05:00", "UTC+05:30", "UTC+05:45", "UTC+06:00", "UTC+06:30", "UTC+07:00", "UTC+08:00",
    "UTC+09:00", "UTC+09:30", "UTC+10:00", "UTC+11:00", "UTC+12:00", "UTC+13:00"};

// Entry of a fixed table; an index outside it fails the body.
template <size_t N>
QByteArray entry(JsonBody &body, const char *const (&table)[N], int index)
{
    // The negative test comes first because the cast would turn -1 into a huge size_t. The caller
    // still adds the empty text returned here, but fail() has already made write() answer 0.
    if (index < 0 || static_cast<size_t>(index) >= N) {
        body.fail();
        return QByteArray();
    }
    return QByteArray(table[index]);
}

// A null pointer becomes an empty text, so the key is still present in the body.
QByteArray cText(const char *text) { return QByteArray(text ? text : ""); }

// The T is quoted so that it is taken as a literal and not as part of the format. 5 March 2024,
// 14:07:09 gives "20240305T140709". The time is written on the QDateTime's own clock, with no
// conversion and no zone mark.
QString vodTime(const QDateTime &t) { return t.toString(QStringLiteral("yyyyMMdd'T'HHmmss")); }

void addVodTime(JsonBody &body, const char *key, const QDateTime &t)
{
    body.text(body.root(), key, vodTime(t).toUtf8());
}

// The two network bodies share these keys except for the name of the address, which is "Address"
// in buildNetwork and "IP" in buildNetwork2. The addresses are written whatever DHCP says. DHCP
// goes out as a number, LockDefault as a JSON boolean.
void addAddresses(JsonBody &body, const KNetPara &para, const char *addressKey)
{
    cJSON *r = body.root();
    body.num(r, "DHCP", para.DHCP);
    body.text(r, addressKey, KMessageParse::ipToString(para.Address).toUtf8());
    body.text(r, "Submask", KMessageParse::ipToString(para.Submask).toUtf8());
    body.text(r, "GateWay", KMessageParse::ipToString(para.GateWay).toUtf8());
    body.text(r, "DNS", KMessageParse::ipToString(para.DNS).toUtf8());
    body.flag(r, "LockDefault", para.LockDefault);
}

// Called first by both network builders, so these three keys lead the body.
void addIdentity(JsonBody &body, const char *nvrMac, const char *mac, const char *serialNo)
{
    cJSON *r = body.root();
    body.text(r, "NvrMac", cText(nvrMac));
    body.text(r, "MAC", cText(mac));
    body.text(r, "SerialNo", cText(serialNo));
}

QByteArray timeText(const struct tm &t)
{
    char text[64];
    // struct tm counts years from 1900 and months from 0, so tm_year 124 and tm_mon 2 print as
    // 2024-03. snprintf cuts an oversized result at the buffer and still closes it.
    snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
             t.tm_hour, t.tm_min, t.tm_sec);
    return QByteArray(text);
}

} // namespace

// The pattern of the builders below: fill a JsonBody, then return what write() answers, the length
// with the closing zero or 0 on failure. flag() turns a nonzero value into true, while num()
// passes the value on without a range check.
int KMessageParse::buildAudio(const KAudioPara &para, char *buf, int size)
{
    JsonBody body;
    cJSON *r = body.root();
    body.flag(r, "Enable", para.Enable);
    body.num(r, "InputVolume", para.InputVolume);
    body.num(r, "OutputVolume", para.OutputVolume);
    body.flag(r, "LockDefault", para.LockDefault);
    return body.write(buf, size);
}

int KMessageParse::buildGB28181(const KGB28181Para &para, char *buf, int size)
{
    JsonBody body;
    cJSON *r = body.root();
    body.flag(r, "Enable", para.Enable);
    body.num(r, "SipLocalPort", para.SipLocalPort);
    body.text(r, "SipServerID", para.SipServerID.toUtf8());
    body.text(r, "SipServerDomain", para.SipServerDomain.toUtf8());
    body.text(r, "SipServerAddr", para.SipServerAddr.toUtf8());
    body.num(r, "SipServerPort", para.SipServerPort);
    body.text(r, "SipUserID", para.SipUserID.toUtf8());
    body.text(r, "SipUserName", para.SipUserName.toUtf8());
    body.text(r, "SipUserPwd", para.SipUserPwd.toUtf8());
    body.num(r, "RegisterExpires", para.RegisterExpires);
    body.num(r, "RegisterInterval", para.RegisterInterval);
    body.num(r, "HeartbeatInterval", para.HeartbeatInterval);
    body.num(r, "HeartbeatTimeout", para.HeartbeatTimeout);
    // Zero selects TCP and the main stream; a nonzero value selects UDP and the sub stream.
    body.text(r, "TransProtocol", para.Transport ? "UDP" : "TCP");
    body.text(r, "TransStream", para.Stream ? "Sub" : "Main");
    body.text(r, "VideoChn1ID", para.VideoChn1ID.toUtf8());
    body.flag(r, "LockDefault", para.LockDefault);
    return body.write(buf, size);
}

int KMessageParse::buildImage(const KImagePara &para, char *buf, int size)
{
    JsonBody body;
    cJSON *r = body.root();
    body.flag(r, "Mirror", para.Mirror);
    body.flag(r, "Flip", para.Flip);
    body.text(r, "VideoFormat", para.NTSC ? "NTSC" : "PAL");
    body.flag(r, "LockDefault", para.LockDefault);
    return body.write(buf, size);
}

int KMessageParse::buildLamp(const KLampPara &para, char *buf, int size)
{
    JsonBody body;
    cJSON *r = body.root();
    body.num(r, "LampType", para.LampType);
    body.num(r, "DayNightSwitch", para.DayNightSwitch);
    body.flag(r, "LockDefault", para.LockDefault);
    return body.write(buf, size);
}

// The user and password parameters are ignored and have no names. They keep the signature in line
// with buildNetwork2, and the body holds no credentials, which is why lanSetNetwork can log it
// whole.
int KMessageParse::buildNetwork(const char *nvrMac, const char *mac, const char *serialNo, const char *,
                                const char *, const KNetPara &para, char *buf, int size)
{
    JsonBody body;
    addIdentity(body, nvrMac, mac, serialNo);
    addAddresses(body, para, "Address");
    return body.write(buf, size);
}

// Unlike buildNetwork, this body carries the user name and the encrypted password together with
// the key that came from the same encryption call. A failed encryption returns -1 and a failed
// write 0, so callers must test for a length below 1.
int KMessageParse::buildNetwork2(const char *nvrMac, const char *mac, const char *serialNo, const char *user,
                                 const char *password, const KNetPara &para, char *buf, int size)
{
    JsonBody body;
    addIdentity(body, nvrMac, mac, serialNo);

    // A private, writable copy of the password, overwritten right after the call and before the
    // answer is looked at, so that the error return passes the wipe as well.
    QByteArray plain = cText(password);
    char encrypted[VUK_PASSWORD_ENC_BUF_LEN] = {};
    char key[VUK_ENC_KEY_BUF_LEN] = {};
    const int answer = vuk_encrypt_password(plain.data(), encrypted, key);
    plain.fill('\0');
    if (answer != VUK_OK) {
        LOG_ERROR("(kmsgps) encrypt password err %d", answer);
        return -1;
    }
    // Closes both buffers at their last byte, because the QByteArray constructors below read up to
    // a zero.
    encrypted[sizeof encrypted - 1] = '\0';
    key[sizeof key - 1] = '\0';

    cJSON *r = body.root();
    body.text(r, "Username", cText(user));
    body.text(r, "Password", QByteArray(encrypted));
    body.text(r, "EncryptKey", QByteArray(key));
    addAddresses(body, para, "IP");
    return body.write(buf, size);
}

// An index outside its table in either title fails the whole body, even when that title is
// disabled, because entry() runs regardless of the Enable flags.
int KMessageParse::buildOSD(const KOSDPara &para, bool titleInDeviceEncoding, char *buf, int size)
{
    JsonBody body;
    cJSON *r = body.root();
    body.flag(r, "Enable", para.Enable);

    cJSON *timeTitle = body.object(r, "TimeTitle");
    body.flag(timeTitle, "Enable", para.TimeTitleEnable);
    body.text(timeTitle, "Position", entry(body, kPositions, para.TimeTitlePosition));
    body.text(timeTitle, "DateFormat", entry(body, kDateFormats, para.DateFormat));
    body.text(timeTitle, "TimeFormat", entry(body, kTimeFormats, para.TimeFormat));
    body.flag(timeTitle, "ShowWeek", para.ShowWeek);

    // The channel title is an array with one object in it, while the time title above is a plain
    // object.
    cJSON *channelTitle = body.arrayWithObject(r, "ChannelTitle");
    body.flag(channelTitle, "Enable", para.ChannelTitleEnable);
    body.text(channelTitle, "Position", entry(body, kPositions, para.ChannelTitlePosition));
    // Older cameras read the title in GBK.
    const QByteArray title = fieldText(para.Text);
    // With titleInDeviceEncoding set, the stored bytes go out unchanged. Otherwise the field is
    // taken as UTF-8 and converted to GBK, so the printed body is then not UTF-8 when the title
    // has non-ASCII characters.
    body.text(channelTitle, "Text", titleInDeviceEncoding ? title : toGbk(QString::fromUtf8(title)));

    body.flag(r, "LockDefault", para.LockDefault);
    return body.write(buf, size);
}

int KMessageParse::buildPtzPreset(int command, int presetId, char *buf, int size)
{
    // Other commands are refused with 0, the same answer as a failed write, and buf stays
    // untouched.
    if (command != KPTZ_PRESET_ADD && command != KPTZ_PRESET_DEL && command != KPTZ_PRESET_CALL)
        return 0;
    JsonBody body;
    body.num(body.root(), "ID", presetId);
    // Deleting and calling a preset send the ID alone.
    if (command == KPTZ_PRESET_ADD)
        body.text(body.root(), "Name", "test_002");
    return body.write(buf, size);
}

int KMessageParse::buildQwt(const KQwtPara &para, char *buf, int size)
{
    JsonBody body;
    cJSON *r = body.root();
    body.flag(r, "Enable", para.Enable);
    body.num(r, "IPAdaptive", para.IPAdaptive);
    body.flag(r, "LockDefault", para.LockDefault);
    return body.write(buf, size);
}

int KMessageParse::buildSystem(const KSystemPara &para, char *buf, int size)
{
    JsonBody body;
    cJSON *r = body.root();
    body.text(r, "Language", entry(body, kLanguages, para.Language));
    body.text(r, "TimeZone", entry(body, kTimeZones, para.TimeZone));
    const QByteArray model = fieldText(para.DeviceModel);
    // An empty model leaves the key out instead of sending an empty text.
    if (!model.isEmpty())
        body.text(r, "DeviceModel", model);
    body.flag(r, "LockDefault", para.LockDefault);
    return body.write(buf, size);
}

int KMessageParse::buildSystemMaintenance(const KSystemMaintenance &para, char *buf, int size)
{
    JsonBody body;
    cJSON *r = body.root();
    body.num(r, "AutoReboot", para.AutoReboot);
    body.num(r, "AutoRebootDay", para.AutoRebootDay);
    body.num(r, "AutoRebootHour", para.AutoRebootHour);
    body.num(r, "AutoRebootMin", para.AutoRebootMin);
    body.flag(r, "LockDefault", para.LockDefault);
    return body.write(buf, size);
}

// The instant is a parameter, so a given second yields the same text whenever it is called. For 0
// the UTC text is "1970-01-01 00:00:00", and on a station at UTC+8 the local one is "1970-01-01
// 08:00:00".
int kmsg::buildSystemTimeAt(int64_t secondsSinceEpoch, char *buf, int size)
{
    // Local and UTC text of the same instant, so they never straddle a second.
    const time_t instant = static_cast<time_t>(secondsSinceEpoch);
    struct tm local = {};
    struct tm utc = {};
    // localtime_r is not required to read the zone setting itself, so it is loaded here before the
    // conversion.
    tzset();
    // Both conversions return null when the year does not fit struct tm; no body is built then.
    if (!localtime_r(&instant, &local) || !gmtime_r(&instant, &utc))
        return 0;
    JsonBody body;
    body.text(body.root(), "DateTime", timeText(local));
    body.text(body.root(), "UTCDateTime", timeText(utc));
    return body.write(buf, size);
}

int KMessageParse::buildSystemTime(char *buf, int size)
{
    return kmsg::buildSystemTimeAt(static_cast<int64_t>(time(nullptr)), buf, size);
}

int KMessageParse::buildUser(const KAccountPara &para, char *buf, int size)
{
    JsonBody body;
    cJSON *r = body.root();
    // The fields are fixed arrays that may lack a closing zero; fieldText stops at the last byte
    // but one at the latest.
    body.text(r, "Name", fieldText(para.Name));
    body.text(r, "Password", fieldText(para.Password));
    body.flag(r, "LockDefault", para.LockDefault);
    return body.write(buf, size);
}

int KMessageParse::buildVideoEncoder(const KVideoPara &para, char *buf, int size)
{
    JsonBody body;
    cJSON *r = body.root();
    const char *encoder = para.H265 ? "H.265" : "H.264";
    // If the outer object cannot be added, the inner call gets null and returns null, and the adds
    // under it are skipped. The failure is already recorded, so write() answers 0. Both streams
    // get the same encoder, as there is one H265 setting.
    cJSON *mainVideo = body.object(body.object(r, "MainFormat"), "Video");
    body.text(mainVideo, "Encoder", encoder);
    body.num(mainVideo, "DefaultResolution", para.MainDefaultResolution);
    cJSON *subVideo = body.object(body.object(r, "SubFormat"), "Video");
    body.text(subVideo, "Encoder", encoder);
    body.num(subVideo, "DefaultResolution", para.SubDefaultResolution);
    body.flag(r, "LockDefault", para.LockDefault);
    return body.write(buf, size);
}

int KMessageParse::buildVideoQualityHigh(const KVideoQualityHigh &para, char *buf, int size)
{
    JsonBody body;
    cJSON *r = body.root();
    // Only the stream chosen by para.Stream appears in the body; a nonzero value picks the sub
    // stream.
    cJSON *video = body.object(body.object(r, para.Stream ? "SubFormat" : "MainFormat"), "Video");
    body.num(video, "Framerate", para.Framerate);
    body.num(video, "Bitrate", para.Bitrate);
    body.num(r, "NoSave", para.NoSave);
    return body.write(buf, size);
}

int KMessageParse::buildVodDownloadStart(const VodDownloadPara &para, char *buf, int size)
{
    JsonBody body;
    body.num(body.root(), "Stream", 0);
    body.num(body.root(), "LensID", 0);
    addVodTime(body, "BeginTime", para.BeginTime);
    addVodTime(body, "EndTime", para.EndTime);
    return body.write(buf, size);
}

int KMessageParse::buildVodQueryDay(const VodQueryDay &para, char *buf, int size)
{
    JsonBody body;
    body.num(body.root(), "QueryType", 0);
    addVodTime(body, "BeginTime", para.BeginTime);
    addVodTime(body, "EndTime", para.EndTime);
    // A page size of 0 or below is not sent.
    if (para.PageSize > 0)
        body.num(body.root(), "PageSize", para.PageSize);
    return body.write(buf, size);
}

int KMessageParse::buildVodQueryMonth(const VodQueryMonth &para, char *buf, int size)
{
    JsonBody body;
    body.num(body.root(), "QueryType", 1);
    // Computed wide so that no year overflows; a month number beyond 32 bits is refused.
    const int64_t month = static_cast<int64_t>(para.Year) * 100 + para.Month;
    // March 2024 becomes 202403. The largest value that passes is 2147483647, so year 21474837 is
    // refused with 0 and buf untouched. The month itself is not held to 1 to 12.
    if (month < INT32_MIN || month > INT32_MAX)
        return 0;
    body.num(body.root(), "Month", static_cast<int32_t>(month));
    return body.write(buf, size);
}

int KMessageParse::buildVodSeek(const QDateTime &seekTime, char *buf, int size)
{
    JsonBody body;
    addVodTime(body, "SeekTime", seekTime);
    return body.write(buf, size);
}

// The speed is passed on as given, zero and negative values included.
int KMessageParse::buildVodSetSpeed(int speed, char *buf, int size)
{
    JsonBody body;
    body.num(body.root(), "Speed", speed);
    return body.write(buf, size);
}

int KMessageParse::buildVodStart(const VodStartPara &para, char *buf, int size)
{
    JsonBody body;
    body.num(body.root(), "Stream", 0);
    body.num(body.root(), "LensID", 0);
    addVodTime(body, "BeginTime", para.BeginTime);
    addVodTime(body, "EndTime", para.EndTime);
    // The start position goes out beside the range and is not compared with BeginTime or EndTime
    // here.
    addVodTime(body, "SeekTime", para.SeekTime);
    return body.write(buf, size);
}
