// Command bodies: exact text and result for each builder, and the checks an
// outside tool or a second reading can make.
#include "KMessageParse.h"
#include "KMessageTime.h"
#include "log_capture.h"
#include "utl_aes.h"
#include "vuk_crypto.h"
#include "vukc_api.h"

#include <gtest/gtest.h>
#include <cjson/cJSON.h>

#include <QByteArray>
#include <QDate>
#include <QTime>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

using Build = std::function<int(char *, int)>;

// One row of the table that cases() fills. EachBuilderWritesItsExactBody calls build with a buffer
// and its size, then compares the result and the bytes with text.
struct BuildCase
{
    const char *name;
    Build build;
    // The expected body without its closing zero, so the result must be one more than text.size().
    std::string text; // empty: nothing is built
};

// Fills a fixed char field the way a device record holds it: text first, zeros behind. A text of N
// or more characters is cut at N and leaves no closing zero, so a reader has to stop at the
// field's size.
template <typename T, size_t N>
void put(T (&field)[N], const char *text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text, std::min(N, std::strlen(text)));
}

// Without a time spec QDateTime takes the values as local time. The expected bodies print the same
// digits, so they hold in whichever zone the test runs.
QDateTime local(int y, int mo, int d, int h, int mi, int s) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s)); }

// A valid record that the out-of-range cases spoil in one field at a time. Its codes come out as
// words: time position 2 as "Right Top", channel position 1 as "Left Bottom", date format 5 as
// "DD/MM/YYYY", time format 1 as "24".
KOSDPara osd(const char *title)
{
    KOSDPara p;
    p.Enable = 1;
    p.TimeTitleEnable = 1;
    p.TimeTitlePosition = 2;
    p.DateFormat = 5;
    p.TimeFormat = 1;
    p.ShowWeek = 0;
    p.ChannelTitleEnable = 1;
    p.ChannelTitlePosition = 1;
    put(p.Text, title);
    p.LockDefault = 1;
    return p;
}

KNetPara net()
{
    KNetPara p;
    // Nonzero on purpose for the check: no expected body holds a 77, so a builder that wrote this
    // field would fail.
    p.Reserved = 77;
    p.DHCP = 0;
    // Addresses are held with the first octet in the highest byte: C0 A8 01 64 reads
    // 192.168.1.100.
    p.Address = 0xC0A80164u;
    p.Submask = 0xFFFFFF00u;
    p.GateWay = 0xC0A80101u;
    p.DNS = 0x08080808u;
    p.LockDefault = 1;
    return p;
}

// The expected texts are compared byte for byte, so key order, number form and the absence of
// spaces all count. A new key in a builder needs its place here too.
std::vector<BuildCase> cases()
{
    std::vector<BuildCase> c;
    // Command 16 is the only one of the three accepted commands that writes a name, and the number
    // in it is one below the ID: 3 gives test_002.
    c.push_back({"preset add", [](char *b, int n) { return KMessageParse::buildPtzPreset(16, 3, b, n); },
                 R"({"ID":3,"Name":"test_002"})"});
    c.push_back({"preset delete", [](char *b, int n) { return KMessageParse::buildPtzPreset(17, 4, b, n); },
                 R"({"ID":4})"});
    // The ID is passed on without a range check, so -1 reaches the body.
    c.push_back({"preset call", [](char *b, int n) { return KMessageParse::buildPtzPreset(18, -1, b, n); },
                 R"({"ID":-1})"});
    // A command other than 16, 17 and 18 gives no body, even with a usable ID.
    c.push_back({"preset other command", [](char *b, int n) { return KMessageParse::buildPtzPreset(5, 3, b, n); }, ""});
    c.push_back({"audio", [](char *b, int n) {
                     // Flags are ints in the record but true or false in the body, while the
                     // volumes stay numbers and keep their sign.
                     KAudioPara p{1, 80, -5, 0};
                     return KMessageParse::buildAudio(p, b, n);
                 },
                 R"({"Enable":true,"InputVolume":80,"OutputVolume":-5,"LockDefault":false})"});
    c.push_back({"image pal", [](char *b, int n) {
                     // The 7 still comes out as true: a flag counts as set when it is nonzero, not
                     // just when it is 1.
                     KImagePara p{0, 7, 0, 1};
                     return KMessageParse::buildImage(p, b, n);
                 },
                 R"({"Mirror":true,"Flip":false,"VideoFormat":"PAL","LockDefault":true})"});
    c.push_back({"image ntsc", [](char *b, int n) {
                     // Gives the opposite of the pal case in all four output values, so a builder
                     // that wrote a constant would fail one of the two.
                     KImagePara p{1, 0, 2, 0};
                     return KMessageParse::buildImage(p, b, n);
                 },
                 R"({"Mirror":false,"Flip":true,"VideoFormat":"NTSC","LockDefault":false})"});
    c.push_back({"lamp leaves out its spare fields", [](char *b, int n) {
                     // 99 and 98 sit in the spare fields and must not show up in the body.
                     KLampPara p{2, 1, 99, 98, 1};
                     return KMessageParse::buildLamp(p, b, n);
                 },
                 R"({"LampType":2,"DayNightSwitch":1,"LockDefault":true})"});
    c.push_back({"qwt", [](char *b, int n) {
                     KQwtPara p{1, 3, 0};
                     return KMessageParse::buildQwt(p, b, n);
                 },
                 R"({"Enable":true,"IPAdaptive":3,"LockDefault":false})"});
    c.push_back({"maintenance", [](char *b, int n) {
                     // AutoReboot stays the number 1 here, while LockDefault from the same record
                     // becomes true. The two kinds of switch are not interchangeable.
                     KSystemMaintenance p{1, 7, 3, 30, 1};
                     return KMessageParse::buildSystemMaintenance(p, b, n);
                 },
                 R"({"AutoReboot":1,"AutoRebootDay":7,"AutoRebootHour":3,"AutoRebootMin":30,"LockDefault":true})"});
    c.push_back({"user", [](char *b, int n) {
                     KAccountPara p;
                     put(p.Name, "admin");
                     // The field holds pa"ss\1. In the body the quote and the backslash each gain
                     // a backslash, so a password cannot end its own string early.
                     put(p.Password, "pa\"ss\\1");
                     // LockDefault is not set here, yet the body says false: the case also relies
                     // on the record's default values.
                     return KMessageParse::buildUser(p, b, n);
                 },
                 R"({"Name":"admin","Password":"pa\"ss\\1","LockDefault":false})"});
    c.push_back({"user fields read within their bounds", [](char *b, int n) {
                     KAccountPara p;
                     // With both fields filled to the last byte, a read that waited for a zero
                     // would run on into the next field. The body takes 31 and 39 characters and
                     // no more.
                     std::memset(p.Name, 'n', sizeof p.Name); // no closing zero
                     std::memset(p.Password, 'p', sizeof p.Password);
                     p.LockDefault = 1;
                     return KMessageParse::buildUser(p, b, n);
                 },
                 "{\"Name\":\"" + std::string(31, 'n') + "\",\"Password\":\"" + std::string(39, 'p') +
                     "\",\"LockDefault\":true}"});
    c.push_back({"system without model, empty language", [](char *b, int n) {
                     KSystemPara p;
                     // 7 is a valid language whose text is empty, so the key is still written with
                     // "". An empty DeviceModel is treated differently: its key is left out.
                     p.Language = 7;
                     p.TimeZone = 27;
                     return KMessageParse::buildSystem(p, b, n);
                 },
                 R"({"Language":"","TimeZone":"UTC+08:00","LockDefault":false})"});
    c.push_back({"system with model", [](char *b, int n) {
                     KSystemPara p;
                     p.Language = 12;
                     // Zone codes are places in a list, not hours: 0 gives UTC-12:00, 27 gives
                     // UTC+08:00 and 33 gives UTC+13:00.
                     p.TimeZone = 0;
                     put(p.DeviceModel, "IPC-X1");
                     p.LockDefault = 1;
                     return KMessageParse::buildSystem(p, b, n);
                 },
                 R"({"Language":"Turkish","TimeZone":"UTC-12:00","DeviceModel":"IPC-X1","LockDefault":true})"});
    c.push_back({"system last entries", [](char *b, int n) {
                     KSystemPara p;
                     // 13 is accepted although its text is empty, and 14 in the next case is
                     // refused. An empty text therefore cannot serve as the sign of a bad code.
                     p.Language = 13;
                     p.TimeZone = 33;
                     return KMessageParse::buildSystem(p, b, n);
                 },
                 R"({"Language":"","TimeZone":"UTC+13:00","LockDefault":false})"});
    c.push_back({"system language out of range", [](char *b, int n) {
                     KSystemPara p;
                     p.Language = 14;
                     return KMessageParse::buildSystem(p, b, n);
                 },
                 ""});
    c.push_back({"system time zone out of range", [](char *b, int n) {
                     KSystemPara p;
                     // A negative code must be caught as well as one past the end, since the code
                     // selects an entry.
                     p.TimeZone = -1;
                     return KMessageParse::buildSystem(p, b, n);
                 },
                 ""});
    c.push_back({"video encoder", [](char *b, int n) {
                     // Four inputs fill five output values: both formats name the same encoder,
                     // while each has its own resolution.
                     KVideoPara p{3, 1, 1, 1};
                     return KMessageParse::buildVideoEncoder(p, b, n);
                 },
                 R"({"MainFormat":{"Video":{"Encoder":"H.265","DefaultResolution":3}},)"
                 R"("SubFormat":{"Video":{"Encoder":"H.265","DefaultResolution":1}},"LockDefault":true})"});
    c.push_back({"video encoder h264", [](char *b, int n) {
                     KVideoPara p{0, 0, 0, 0};
                     return KMessageParse::buildVideoEncoder(p, b, n);
                 },
                 R"({"MainFormat":{"Video":{"Encoder":"H.264","DefaultResolution":0}},)"
                 R"("SubFormat":{"Video":{"Encoder":"H.264","DefaultResolution":0}},"LockDefault":false})"});
    c.push_back({"quality sub", [](char *b, int n) {
                     // Only the chosen format appears in the body, with the other left out rather
                     // than sent as zeros. NoSave stays a number, unlike LockDefault elsewhere.
                     KVideoQualityHigh p{1, 1, 15, 512};
                     return KMessageParse::buildVideoQualityHigh(p, b, n);
                 },
                 R"({"SubFormat":{"Video":{"Framerate":15,"Bitrate":512}},"NoSave":1})"});
    c.push_back({"quality main", [](char *b, int n) {
                     KVideoQualityHigh p{0, 0, 25, 2048};
                     return KMessageParse::buildVideoQualityHigh(p, b, n);
                 },
                 R"({"MainFormat":{"Video":{"Framerate":25,"Bitrate":2048}},"NoSave":0})"});
    c.push_back({"gb28181", [](char *b, int n) {
                     KGB28181Para p;
                     p.Enable = true;
                     p.SipLocalPort = 5060;
                     p.SipServerID = "34020000002000000001";
                     p.SipServerDomain = "3402000000";
                     p.SipServerAddr = "10.0.0.9";
                     p.SipServerPort = 5061;
                     p.SipUserName = QString::fromUtf8("名");
                     p.SipUserID = "34020000001320000001";
                     p.SipUserPwd = "12345678";
                     // Stream 1 is written as "Sub" and Transport 0 as "TCP", under the keys
                     // TransStream and TransProtocol.
                     p.Stream = 1;
                     p.Transport = 0;
                     p.RegisterExpires = 3600;
                     p.RegisterInterval = 60;
                     p.HeartbeatInterval = 30;
                     p.HeartbeatTimeout = 3;
                     p.VideoChn1ID = "34020000001310000001";
                     return KMessageParse::buildGB28181(p, b, n);
                 },
                 R"({"Enable":true,"SipLocalPort":5060,"SipServerID":"34020000002000000001",)"
                 R"("SipServerDomain":"3402000000","SipServerAddr":"10.0.0.9","SipServerPort":5061,)"
                 R"("SipUserID":"34020000001320000001","SipUserName":"名","SipUserPwd":"12345678",)"
                 R"("RegisterExpires":3600,"RegisterInterval":60,"HeartbeatInterval":30,"HeartbeatTimeout":3,)"
                 R"("TransProtocol":"TCP","TransStream":"Sub","VideoChn1ID":"34020000001310000001","LockDefault":false})"});
    c.push_back({"osd in device encoding", [](char *b, int n) {
                     // With true as the second argument the title's UTF-8 bytes go into the body
                     // unchanged. The last piece of the expected text is an ordinary literal
                     // because \x escapes are not read inside a raw one.
                     return KMessageParse::buildOSD(osd("Gate \xe5\x8f\xb7"), true, b, n);
                 },
                 R"({"Enable":true,"TimeTitle":{"Enable":true,"Position":"Right Top","DateFormat":"DD/MM/YYYY",)"
                 R"("TimeFormat":"24","ShowWeek":false},"ChannelTitle":[{"Enable":true,"Position":"Left Bottom",)"
                 "\"Text\":\"Gate \xe5\x8f\xb7\"}],\"LockDefault\":true}"});
    c.push_back({"osd position out of range", [](char *b, int n) {
                     KOSDPara p = osd("x");
                     // Position 1 and 2 have words, 4 is refused. The whole body is dropped, not
                     // just the channel title.
                     p.ChannelTitlePosition = 4;
                     return KMessageParse::buildOSD(p, true, b, n);
                 },
                 ""});
    c.push_back({"osd date format out of range", [](char *b, int n) {
                     KOSDPara p = osd("x");
                     // The shared record uses 5, so 5 is accepted and 6 is not.
                     p.DateFormat = 6;
                     return KMessageParse::buildOSD(p, true, b, n);
                 },
                 ""});
    c.push_back({"osd time format out of range", [](char *b, int n) {
                     KOSDPara p = osd("x");
                     p.TimeFormat = -1;
                     return KMessageParse::buildOSD(p, true, b, n);
                 },
                 ""});
    c.push_back({"network over the second protocol", [](char *b, int n) {
                     // The login is passed in but has no key in this body. The address goes under
                     // "Address" here, while buildNetwork2 writes it under "IP", so the two bodies
                     // cannot be swapped.
                     return KMessageParse::buildNetwork("AA:BB", "00:11:22:33:44:55", "SN1", "admin", "pw", net(), b,
                                                        n);
                 },
                 R"({"NvrMac":"AA:BB","MAC":"00:11:22:33:44:55","SerialNo":"SN1","DHCP":0,"Address":"192.168.1.100",)"
                 R"("Submask":"255.255.255.0","GateWay":"192.168.1.1","DNS":"8.8.8.8","LockDefault":true})"});
    c.push_back({"network with null texts", [](char *b, int n) {
                     KNetPara p;
                     p.DHCP = 1;
                     return KMessageParse::buildNetwork(nullptr, nullptr, nullptr, nullptr, nullptr, p, b, n);
                 },
                 R"({"NvrMac":"","MAC":"","SerialNo":"","DHCP":1,"Address":"0.0.0.0","Submask":"0.0.0.0",)"
                 R"("GateWay":"0.0.0.0","DNS":"0.0.0.0","LockDefault":false})"});
    c.push_back({"playback start", [](char *b, int n) {
                     VodStartPara p;
                     // Times are written as date, T and time without separators or zone: 8:30:00
                     // on 5 January 2024 gives 20240105T083000.
                     p.BeginTime = local(2024, 1, 5, 8, 30, 0);
                     p.EndTime = local(2024, 1, 5, 9, 0, 0);
                     p.SeekTime = local(2024, 1, 5, 8, 45, 9);
                     return KMessageParse::buildVodStart(p, b, n);
                 },
                 R"({"Stream":0,"LensID":0,"BeginTime":"20240105T083000","EndTime":"20240105T090000",)"
                 R"("SeekTime":"20240105T084509"})"});
    c.push_back({"download start", [](char *b, int n) {
                     VodDownloadPara p;
                     p.BeginTime = local(2023, 12, 31, 23, 59, 59);
                     // The end is in UTC and the begin is local, yet both are printed with their
                     // own digits. A builder that converted to local time would change 000001 in
                     // any zone away from UTC.
                     p.EndTime = QDateTime(QDate(2024, 1, 1), QTime(0, 0, 1), Qt::UTC);
                     return KMessageParse::buildVodDownloadStart(p, b, n);
                 },
                 R"({"Stream":0,"LensID":0,"BeginTime":"20231231T235959","EndTime":"20240101T000001"})"});
    c.push_back({"query day without page size", [](char *b, int n) {
                     VodQueryDay p;
                     // The request id stays with the caller: no 9 appears in the expected body.
                     p.RequestId = 9;
                     p.BeginTime = local(2024, 5, 1, 0, 0, 0);
                     p.EndTime = local(2024, 5, 1, 23, 59, 59);
                     return KMessageParse::buildVodQueryDay(p, b, n);
                 },
                 R"({"QueryType":0,"BeginTime":"20240501T000000","EndTime":"20240501T235959"})"});
    c.push_back({"query day with page size", [](char *b, int n) {
                     VodQueryDay p;
                     p.BeginTime = local(2024, 5, 1, 0, 0, 0);
                     p.EndTime = local(2024, 5, 1, 1, 0, 0);
                     // PageSize is written only once it is set. The case before leaves it at its
                     // default and expects no such key.
                     p.PageSize = 20;
                     return KMessageParse::buildVodQueryDay(p, b, n);
                 },
                 R"({"QueryType":0,"BeginTime":"20240501T000000","EndTime":"20240501T010000","PageSize":20})"});
    c.push_back({"query month", [](char *b, int n) {
                     // Year and month are joined into one number: 2024 * 100 + 5 = 202405.
                     VodQueryMonth p{1, 2024, 5};
                     return KMessageParse::buildVodQueryMonth(p, b, n);
                 },
                 R"({"QueryType":1,"Month":202405})"});
    c.push_back({"query month beyond 32 bits", [](char *b, int n) {
                     // 30000000 * 100 + 5 = 3000000005, which is above the 32-bit signed limit of
                     // 2147483647. The builder has to refuse it instead of sending a wrapped
                     // number.
                     VodQueryMonth p{1, 30000000, 5};
                     return KMessageParse::buildVodQueryMonth(p, b, n);
                 },
                 ""});
    // 29 February exists only in leap years, so this date also shows that the day is passed on as
    // given.
    c.push_back({"seek", [](char *b, int n) { return KMessageParse::buildVodSeek(local(2024, 2, 29, 12, 0, 0), b, n); },
                 R"({"SeekTime":"20240229T120000"})"});
    // The sign is part of the speed and must survive.
    c.push_back({"speed", [](char *b, int n) { return KMessageParse::buildVodSetSpeed(-4, b, n); }, R"({"Speed":-4})"});
    return c;
}

// Key order of a JSON object tree, depth first.
std::string keyOrder(const cJSON *node)
{
    std::string out;
    // Values are left out, so only names and nesting are compared. {"A":{"B":1},"C":2} gives
    // A(B())C(), and an array element, which has no name, shows as []. A null node gives an empty
    // text.
    for (const cJSON *c = node ? node->child : nullptr; c; c = c->next)
        out += std::string(c->string ? c->string : "[]") + "(" + keyOrder(c) + ")";
    return out;
}

// Runs the whole table. SCOPED_TRACE adds the case's name to a failure, as the checks below are
// shared by all rows.
TEST(MessageBuild, EachBuilderWritesItsExactBody)
{
    for (const BuildCase &bc : cases()) {
        SCOPED_TRACE(bc.name);
        char buf[4096];
        // The filler makes stray writes visible, and it makes std::string(buf) below depend on the
        // closing zero that the builder writes.
        std::memset(buf, 'x', sizeof buf);
        const int r = bc.build(buf, sizeof buf);
        if (bc.text.empty()) {
            // Both 0 and negative results count as nothing built, so callers must test for a
            // positive result, not for nonzero.
            EXPECT_LT(r, 1);
            EXPECT_EQ(std::string(buf, 16), std::string(16, 'x')); // untouched
            continue;
        }
        // The result counts the closing zero: {"ID":4} has 8 characters and returns 9.
        EXPECT_EQ(r, static_cast<int>(bc.text.size()) + 1);
        EXPECT_EQ(std::string(buf), bc.text);
        // A second reading keeps every key and its place.
        cJSON *tree = cJSON_Parse(buf);
        // Fatal, because the steps below use the tree.
        ASSERT_NE(tree, nullptr);
        cJSON *expected = cJSON_Parse(bc.text.c_str());
        EXPECT_EQ(keyOrder(tree), keyOrder(expected));
        // Printing the parsed tree must give the same bytes, which also rules out repeated spaces,
        // odd number forms or escapes that cJSON would write differently.
        char *again = cJSON_PrintUnformatted(tree);
        EXPECT_EQ(std::string(again), bc.text);
        cJSON_free(again);
        cJSON_Delete(expected);
        cJSON_Delete(tree);
    }
}

// A body that does not fit is refused whole, never cut.
TEST(MessageBuild, BodyThatDoesNotFitIsRefused)
{
    const std::string body = R"({"ID":3,"Name":"test_002"})";
    struct SizeCase
    {
        int size;
        // The body has 26 characters and needs 27 bytes. A size of 26 holds the text but not its
        // closing zero, so it is refused; 27 is the first that works. Zero and negative sizes must
        // not turn into large unsigned ones.
        int result;
    } sizes[] = {{10, 0}, {static_cast<int>(body.size()), 0}, {static_cast<int>(body.size()) + 1, 27}, {0, 0}, {-5, 0}};
    for (const SizeCase &sc : sizes) {
        SCOPED_TRACE(sc.size);
        char buf[64];
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(KMessageParse::buildPtzPreset(16, 3, buf, sc.size), sc.result);
        if (sc.result == 0) {
            // Compares all 64 bytes, so even a partial write before the refusal would fail.
            EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, 'x'));
        } else {
            EXPECT_EQ(std::string(buf), body);
        }
    }
    // A missing buffer is refused even when the size given with it is large enough.
    EXPECT_EQ(KMessageParse::buildPtzPreset(16, 3, nullptr, 4096), 0);
}

// Gets the expected GBK bytes from the iconv command, so the builder is not measured against its
// own conversion. If the command cannot run, the text stays empty and the caller's ASSERT_FALSE
// stops the test.
std::string iconvGbk(const std::string &utf8)
{
    // An array, not a pointer to a literal, because mkstemp writes the chosen name over the X's.
    char path[] = "/tmp/kmsg-gbk-XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, utf8.data(), utf8.size()), static_cast<ssize_t>(utf8.size()));
    close(fd);
    std::string cmd = std::string("iconv -f UTF-8 -t GBK ") + path;
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    char chunk[256];
    size_t n;
    // Appends by count, since the output is bytes in another encoding and may come in several
    // chunks.
    while (p && (n = fread(chunk, 1, sizeof chunk, p)) > 0)
        out.append(chunk, n);
    if (p)
        pclose(p);
    unlink(path);
    return out;
}

TEST(MessageBuild, OlderCamerasGetTheTitleInGbk)
{
    // One title purely Chinese, one purely ASCII, where GBK and UTF-8 have the same bytes, and one
    // mixed.
    const char *titles[] = {"\xe9\x80\x9a\xe9\x81\x93\xe4\xb8\x80", "Cam 1", "\xe5\x8c\x97\xe9\x97\xa8 Gate"};
    for (const char *title : titles) {
        SCOPED_TRACE(title);
        const std::string gbk = iconvGbk(title);
        ASSERT_FALSE(gbk.empty());
        char buf[4096] = {};
        const int r = KMessageParse::buildOSD(osd(title), false, buf, sizeof buf);
        ASSERT_GT(r, 0);
        const std::string body(buf);
        // Looks for the raw bytes up to the closing bracket instead of parsing, because a body in
        // GBK is not the UTF-8 that JSON readers expect.
        EXPECT_NE(body.find("\"Text\":\"" + gbk + "\"}]"), std::string::npos) << body;
        EXPECT_EQ(KMessageParse::toGbk(QString::fromUtf8(title)).toStdString(), gbk);
        // Converts back as well, so toGbk and fromGbk have to agree with each other and with
        // iconv.
        EXPECT_EQ(KMessageParse::fromGbk(QByteArray::fromStdString(gbk)), QString::fromUtf8(title));
    }
}

// Fixed zones: the local text is the UTC text moved by the zone's offset.
TEST(MessageBuild, TimeBodyShowsOneInstantInBothZones)
{
    const char *oldTz = getenv("TZ");
    // Copied at once, because the setenv calls below may invalidate what getenv returned. After
    // that oldTz only tells whether TZ was set at all.
    const std::string saved = oldTz ? oldTz : "";
    struct TzCase
    {
        // POSIX zone texts count west of Greenwich as positive, so CST-8 is eight hours ahead of
        // UTC: 08:30 becomes 16:30. EST5EDT is tried in January (five hours behind) and in July
        // (four) to cover summer time. NPT-5:45 moves 23:59:59 across the new year.
        const char *tz;
        int64_t instant;
        const char *body;
    } zones[] = {
        {"UTC0", 1704443400, R"({"DateTime":"2024-01-05 08:30:00","UTCDateTime":"2024-01-05 08:30:00"})"},
        {"CST-8", 1704443400, R"({"DateTime":"2024-01-05 16:30:00","UTCDateTime":"2024-01-05 08:30:00"})"},
        {"EST5EDT,M3.2.0,M11.1.0", 1704443400,
         R"({"DateTime":"2024-01-05 03:30:00","UTCDateTime":"2024-01-05 08:30:00"})"},
        {"EST5EDT,M3.2.0,M11.1.0", 1719822600,
         R"({"DateTime":"2024-07-01 04:30:00","UTCDateTime":"2024-07-01 08:30:00"})"},
        {"NPT-5:45", 1704067199, R"({"DateTime":"2024-01-01 05:44:59","UTCDateTime":"2023-12-31 23:59:59"})"},
    };
    for (const TzCase &zc : zones) {
        SCOPED_TRACE(zc.tz);
        // No tzset follows, so the time builder itself has to pick up the changed zone on every
        // call.
        setenv("TZ", zc.tz, 1);
        char buf[4096] = {};
        EXPECT_EQ(kmsg::buildSystemTimeAt(zc.instant, buf, sizeof buf), static_cast<int>(strlen(zc.body)) + 1);
        EXPECT_STREQ(buf, zc.body);
    }
    // The current time: both texts differ by the zone's offset.
    setenv("TZ", "CST-8", 1);
    char buf[4096] = {};
    ASSERT_GT(KMessageParse::buildSystemTime(buf, sizeof buf), 1);
    cJSON *t = cJSON_Parse(buf);
    ASSERT_NE(t, nullptr);
    const QDateTime l = QDateTime::fromString(cJSON_GetObjectItem(t, "DateTime")->valuestring, "yyyy-MM-dd HH:mm:ss");
    const QDateTime u = QDateTime::fromString(cJSON_GetObjectItem(t, "UTCDateTime")->valuestring, "yyyy-MM-dd HH:mm:ss");
    // Both texts are read as local time in a zone without summer time, so their distance is just
    // the difference of the digits: 8 * 3600 = 28800 seconds.
    EXPECT_EQ(u.secsTo(l), 8 * 3600);
    cJSON_Delete(t);
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    // The environment alone does not refresh the C library's zone data, so later tests would
    // otherwise start with the last zone used here.
    tzset();
}

TEST(MessageBuild, Ipv4Texts)
{
    struct IpCase
    {
        const char *text;
        bool valid;
        // 0 stands for a refused text but is also the value of 0.0.0.0. Only isValidIp tells the
        // two apart. Leading zeros are read as decimal, so 010 is ten and not octal eight, yet a
        // group of four digits such as 0249 is refused although its value would fit.
        uint32_t value;
    } ips[] = {{"192.168.1.100", true, 0xC0A80164u}, {"0.0.0.0", true, 0},
               {"255.255.255.255", true, 0xFFFFFFFFu}, {"010.001.2.3", true, 0x0A010203u},
               {"256.1.1.1", false, 0}, {"1.2.3", false, 0}, {"1.2.3.4.5", false, 0}, {" 1.2.3.4", false, 0},
               {"1.2.3.4\n", false, 0}, {"", false, 0}, {"a.b.c.d", false, 0},
               {"\xd9\xa1.2.3.4", false, 0}, // an Arabic-Indic digit one
               {"1.2.3.0249", false, 0}};
    for (const IpCase &ic : ips) {
        SCOPED_TRACE(ic.text);
        const QString t = QString::fromUtf8(ic.text);
        EXPECT_EQ(KMessageParse::isValidIp(t), ic.valid);
        EXPECT_EQ(KMessageParse::ipFromString(t), ic.value);
        if (ic.valid && ic.text[0] != '0') {
            EXPECT_EQ(KMessageParse::ipToString(ic.value), t);
        }
    }
    EXPECT_EQ(KMessageParse::ipToString(0x0A000001u), "10.0.0.1");
}

// Gives each test its own deploy file holding a passwordKey and names it in ZENDREL_DEPLOY_CONF
// for the time of that test. The tests that encrypt a login with buildNetwork2 run on it.
class NetworkBody : public ::testing::Test
{
protected:
    std::string path;
    void SetUp() override
    {
        char tmpl[] = "/tmp/kmsg-deploy-XXXXXX";
        int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        const char ini[] = "[deploy]\npasswordKey=00112233445566778899aabbccddeeff\n";
        // Leaves off the literal's closing zero, which would otherwise end up in the file.
        ASSERT_EQ(write(fd, ini, sizeof ini - 1), static_cast<ssize_t>(sizeof ini - 1));
        close(fd);
        path = tmpl;
        // Set only after the file is written and closed, so a reader finds the full contents.
        setenv("ZENDREL_DEPLOY_CONF", path.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("ZENDREL_DEPLOY_CONF");
        unlink(path.c_str());
    }
};

TEST_F(NetworkBody, RawEthernetBodyCarriesTheEncryptedLogin)
{
    char buf[4096] = {};
    const int r =
        KMessageParse::buildNetwork2("AA:BB", "00:11:22:33:44:55", "SN1", "admin", "s3cret!", net(), buf, sizeof buf);
    ASSERT_EQ(r, static_cast<int>(strlen(buf)) + 1);
    cJSON *t = cJSON_Parse(buf);
    ASSERT_NE(t, nullptr);
    // The empty brackets show that no entry has children. Username, Password and EncryptKey sit
    // between SerialNo and DHCP, a login that buildNetwork leaves out.
    EXPECT_EQ(keyOrder(t), "NvrMac()MAC()SerialNo()Username()Password()EncryptKey()DHCP()IP()Submask()GateWay()DNS()"
                           "LockDefault()");
    EXPECT_STREQ(cJSON_GetObjectItem(t, "IP")->valuestring, "192.168.1.100");
    EXPECT_EQ(cJSON_GetObjectItem(t, "Address"), nullptr);
    EXPECT_STREQ(cJSON_GetObjectItem(t, "Username")->valuestring, "admin");
    // Searches the whole body, so the plain password may not appear under another key either.
    EXPECT_EQ(std::string(buf).find("s3cret!"), std::string::npos);
    char plain[VUK_PASSWORD_DEC_BUF_LEN] = {};
    // Decrypts with the EncryptKey from the same body, which shows that the receiver gets the
    // matching value along with the password.
    EXPECT_EQ(vuk_decrypt_password(cJSON_GetObjectItem(t, "Password")->valuestring, plain,
                                   cJSON_GetObjectItem(t, "EncryptKey")->valuestring),
              VUK_OK);
    EXPECT_STREQ(plain, "s3cret!");
    cJSON_Delete(t);
}

// An empty and a null password both give -1, unlike the 0 for a body that does not fit. The
// refusal must come before the first write to the buffer, and each one logs a single line.
TEST_F(NetworkBody, PasswordThatCannotBeEncryptedBuildsNothing)
{
    LogCapture log;
    for (const char *pw : {"", static_cast<const char *>(nullptr)}) {
        char buf[64];
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(KMessageParse::buildNetwork2("A", "B", "C", "admin", pw, net(), buf, sizeof buf), -1);
        EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, 'x'));
    }
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("(kmsgps) encrypt password err ")) << lines[0].toStdString();
}

TEST_F(NetworkBody, LongestPasswordIsHeld)
{
    // Exactly the permitted maximum, so an output buffer sized too small for the padded and
    // Base64-encoded text would show here.
    const std::string pw(VUK_PASSWORD_MAX_LEN, 'k');
    char buf[4096] = {};
    ASSERT_GT(KMessageParse::buildNetwork2("A", "B", "C", "admin", pw.c_str(), net(), buf, sizeof buf), 1);
    cJSON *t = cJSON_Parse(buf);
    ASSERT_NE(t, nullptr);
    // 64 bytes of ciphertext: more than vuk_decrypt_password takes, so the
    // cipher itself reads it back.
    QByteArray cipher = QByteArray::fromBase64(cJSON_GetObjectItem(t, "Password")->valuestring);
    QByteArray iv = QByteArray::fromBase64(cJSON_GetObjectItem(t, "EncryptKey")->valuestring);
    ASSERT_EQ(cipher.size(), 64);
    ASSERT_EQ(iv.size(), 16);
    uint8_t plain[64] = {};
    // Goes in as the room in plain and is passed by address so that the call can change it.
    uint32_t plainLen = sizeof plain;
    EXPECT_EQ(vuk_aes_cbc_decrypt_data(AES_128, nullptr, reinterpret_cast<uint8_t *>(iv.data()),
                                       reinterpret_cast<uint8_t *>(cipher.data()), uint32_t(cipher.size()), plain,
                                       &plainLen),
              VUK_OK);
    // Read up to the first zero, so leftover padding behind the password would make the texts
    // differ.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(plain)), pw);
    cJSON_Delete(t);
}

} // namespace
