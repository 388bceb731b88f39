// Reply parsers: each case is a reply text, the parser it goes to, the
// result, the failure code in the log, and fields of the record afterwards.
#include "KMessageParse.h"
#include "log_capture.h"

#include <gtest/gtest.h>
#include <cjson/cJSON.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ReplyRun = std::function<int(const char *, int, std::string &)>;

// Flattens the record into pairs of the form key=value, each closed by a space. The closing space
// lets a test find a whole value: "ch=1" followed by a space does not match "ch=16", and an empty
// text shows as "sn= ".
std::string lanSummary(const KDevSrchUserData &r)
{
    std::ostringstream o;
    // The base set by std::hex sticks to the stream, so std::dec must follow the device type;
    // otherwise an RTSP port of 554 would print as 22a. SearchTick is reduced to set or none, so a
    // case can check it without knowing its number.
    o << std::hex << "type=" << r.DeviceType << std::dec << " sn=" << r.SerialNo << " cloud=" << r.CloudID
      << " model=" << r.DeviceModel << " model2=" << r.DeviceModel2 << " name=" << r.DeviceName << " dhcp=" << r.DHCP
      << " addr=" << r.Address << " mask=" << r.Submask << " gw=" << r.GateWay << " dns=" << r.DNS
      << " mac=" << r.MAC << " port=" << r.Port << " ver=" << r.SoftwareVersion << " qwt=" << r.QWTEnable
      << " ipa=" << r.IPAdaptive << " lamp=" << r.LampType << " dn=" << r.DayNightSwitch << " p2p=" << r.P2PEnable
      << " pid=" << r.P2PPID << " qr=" << r.P2PQRCode << " run=" << r.DeviceRunTime << " eth=" << r.EthSupport
      << " wifi=" << r.WifiSupport << " cell=" << r.CellularSupport << " lens=" << r.LensCount
      << " nettype=" << r.NetType << " rtsp=" << r.RTSPPort << " http=" << r.HTTPPort << " p2ptype=" << r.P2PType
      << " ch=" << r.ChannelNum << " spc=" << r.StreamNumPerChannel << " sc=" << r.StreamCount
      << " nps=" << r.NetProtocolSet << " vukp=" << r.VUKPVersion << " ftm=" << r.FactoryTestMode
      << " upg=" << r.Upgrading << " tick=" << (r.SearchTick ? "set" : "none") << " ";
    return o.str();
}

std::string codecSummary(const KVideoEncPara &v, const KAudioEncPara &a)
{
    std::ostringstream o;
    o << "venc=" << v.encoder << " w=" << v.width << " h=" << v.height << " aenc=" << a.encoder
      << " rate=" << a.sampleRate << " bits=" << a.bitWidth << " chn=" << a.channelCount << " ";
    return o.str();
}

// Builds a runner for search answers. The optional preset changes the record before parsing, which
// tells a field the parser writes from one it leaves alone: a DeviceRunTime preset to 5 must still
// be 5 when the reply gives it as a text.
ReplyRun lan(std::function<void(KDevSrchUserData &)> preset = {})
{
    // preset is captured by value because the runner lives on in the case table after lan has
    // returned; a reference would dangle.
    return [preset](const char *t, int n, std::string &s) {
        KDevSrchUserData r;
        if (preset)
            preset(r);
        // The summary is built whether or not the parse succeeds, so a failing case can check
        // which fields were written before the parser stopped.
        const int res = KMessageParse::parseLanSearchData(t, n, r);
        s = lanSummary(r);
        return res;
    };
}

// Video 1920x1080 H.264 and audio preset to recognisable values.
ReplyRun codec()
{
    // 99 and 77 are marks that none of the tested replies produce. Finding aenc=99 afterwards
    // means the audio was left alone, while the stream is expected to change from 77 to -1 even
    // when the reply has no Stream key.
    return [](const char *t, int n, std::string &s) {
        KVideoEncPara v;
        KAudioEncPara a;
        a.encoder = 99;
        int stream = 77;
        const int res = KMessageParse::parseCodecInfo(t, n, v, a, stream);
        s = codecSummary(v, a) + "stream=" + std::to_string(stream) + " ";
        return res;
    };
}

ReplyRun codecVideo()
{
    // The audio half of this summary comes from a fresh record that the parser did not see, so
    // audio values here say nothing about the reply.
    return [](const char *t, int n, std::string &s) {
        KVideoEncPara v;
        const int res = KMessageParse::parseCodecInfo(t, n, v);
        s = codecSummary(v, KAudioEncPara());
        return res;
    };
}

ReplyRun codecAudio()
{
    // No mark is set on the encoder here, unlike in codec, so an audio switch of 0 is expected to
    // show as aenc=0 and not 99.
    return [](const char *t, int n, std::string &s) {
        KAudioEncPara a;
        const int res = KMessageParse::parseCodecInfo(t, n, a);
        s = codecSummary(KVideoEncPara(), a);
        return res;
    };
}

ReplyRun liveSdp()
{
    // Width 11 and audio encoder 99 are marks: with video switched off the width must still be 11,
    // and with audio switched off the encoder must still be 99.
    return [](const char *t, int n, std::string &s) {
        KVideoEncPara v;
        v.width = 11;
        KAudioEncPara a;
        a.encoder = 99;
        const int res = KMessageParse::parseLiveSdp(t, n, v, a);
        s = codecSummary(v, a);
        return res;
    };
}

ReplyRun vodSdp()
{
    return [](const char *t, int n, std::string &s) {
        VodSdp sdp;
        // A mark again: a playback description with AudioEnable 0 must leave it at 99.
        sdp.Audio.encoder = 99;
        const int res = KMessageParse::parseVodSdp(t, n, sdp);
        s = "chan=" + std::to_string(sdp.Channel) + " file=" + std::to_string(sdp.FileID) +
            " hasv=" + std::to_string(sdp.HasVideo) + " hasa=" + std::to_string(sdp.HasAudio) + " " +
            codecSummary(sdp.Video, sdp.Audio);
        return res;
    };
}

ReplyRun dayResult()
{
    return [](const char *t, int n, std::string &s) {
        VodQueryDayResult r;
        // This fragment is present before the call and stays first, because the parser appends. A
        // reply whose list holds an object, the number 7 and another object ends as
        // 1-2,1704443400-1704445200,10-20: the 7 is passed over.
        r.Fragments.append(VodFragment{1, 2});
        const int res = KMessageParse::parseVodQueryDayResult(t, n, r);
        s = "sum=" + std::to_string(r.SumNum) + " frags=";
        // A comma closes each fragment and a space closes the list. An expected "frags=1-2, "
        // therefore pins down the whole list, as a further fragment would stand between the comma
        // and the space.
        for (const VodFragment &f : r.Fragments)
            s += std::to_string(f.BeginTime) + "-" + std::to_string(f.EndTime) + ",";
        s += " ";
        return res;
    };
}

ReplyRun monthResult()
{
    return [](const char *t, int n, std::string &s) {
        VodQueryMonthResult r;
        // A mark that must survive a failed parse: a reply without Days still shows days=-3.
        r.Days = -3;
        const int res = KMessageParse::parseVodQueryMonthResult(t, n, r);
        s = "days=" + std::to_string(r.Days) + " ";
        return res;
    };
}

ReplyRun deviceTime()
{
    return [](const char *t, int n, std::string &s) {
        // Starting from a valid time shows that an unreadable camera text really overwrites it: an
        // invalid QDateTime prints as nothing, which gives "time= ". A UTC time prints with a
        // final Z.
        QDateTime d = QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
        const int res = KMessageParse::parseDeviceTime(t, n, d);
        s = "time=" + d.toString(Qt::ISODate).toStdString() + " ";
        return res;
    };
}

ReplyRun wifi()
{
    return [](const char *t, int n, std::string &s) {
        // The marks of -1 show how far the parser got: a reply without Noise leaves noise=-1
        // beside the new quality and signal.
        KWifiData w{-1, -1, -1};
        const int res = KMessageParse::parseWifiData(t, n, w);
        s = "q=" + std::to_string(w.Quality) + " sig=" + std::to_string(w.Signal) + " noise=" + std::to_string(w.Noise) +
            " ";
        return res;
    };
}

ReplyRun cellular()
{
    return [](const char *t, int n, std::string &s) {
        // Reserved must come through as 42, since the parser does not write it. The 7 in Signal is
        // what remains when the reply gives a level outside 0 to 4.
        K4GSignal g{42, 7, 7};
        const int res = KMessageParse::parse4gSignal(t, n, g);
        s = "first=" + std::to_string(g.Reserved) + " sig=" + std::to_string(g.Signal) +
            " noise=" + std::to_string(g.Noise) + " ";
        return res;
    };
}

ReplyRun alarm()
{
    return [](const char *t, int n, std::string &s) {
        // 55 differs from -1, the type given for an unknown alarm, so type=55 means the field was
        // not written at all.
        KIPCAlarm a{55, 55};
        const int res = KMessageParse::parseAlarm(t, n, a);
        s = "type=" + std::to_string(a.Type) + " status=" + std::to_string(a.Status) + " ";
        return res;
    };
}

ReplyRun storage()
{
    return [](const char *t, int n, std::string &s) {
        KStorageDisk d;
        // The cast plants a status of 7 and the total is set to 9. Afterwards status=7 with
        // total=9 means an untouched record, while status=0 with total=9 means the parser set the
        // status and left the sizes.
        d.Status = static_cast<KStorageStatus>(7);
        d.TotalSpace = 9;
        const int res = KMessageParse::parseStorageDisk(t, n, d);
        s = "status=" + std::to_string(d.Status) + " parts=" + std::to_string(d.PartitionNumber) +
            " total=" + std::to_string(d.TotalSpace) + " free=" + std::to_string(d.FreeSpace) + " ";
        return res;
    };
}

// Holds the mandatory keys of a search answer and stops short of the closing brace, so that
// further keys can be added behind it.
const char kLanBase[] =
    R"({"DeviceType":"IPC","SerialNo":"SN0001","CloudID":"CLOUD1","DeviceModel":"M1","DeviceName":"Cam",)"
    R"("DHCP":1,"Address":"192.168.1.10","Submask":"255.255.255.0","GateWay":"192.168.1.1","DNS":"8.8.8.8",)"
    R"("MAC":"00:11:22:33:44:55","SoftwareVersion":"V01.09.45")";

// extra must be empty or begin with a comma, because the base ends directly after a value.
std::string lanJson(const std::string &extra) { return std::string(kLanBase) + extra + "}"; }

// One row of the table. The same json also serves the malformed corpus, which cuts it into pieces
// and feeds them to all runners.
struct ParseCase
{
    std::string name;
    std::string json;
    ReplyRun run;
    int code; // 0 success, else the failure code logged
    // Texts that must occur in the summary. An empty list leaves just the result and the failure
    // code to check, and an entry that ends in a space stands for an empty value.
    std::vector<std::string> expect;
};

std::vector<ParseCase> cases()
{
    std::vector<ParseCase> c;
    // Search answers.
    c.push_back({"search defaults", lanJson(""), lan(), 0,
                 {"type=a0000001", "sn=SN0001", "cloud=CLOUD1", "model=M1", "model2= ", "name=Cam", "dhcp=1",
                  "addr=192.168.1.10", "mask=255.255.255.0", "gw=192.168.1.1", "dns=8.8.8.8",
                  "mac=00:11:22:33:44:55", "port=0", "ver=V01.09.45", "qwt=-1", "ipa=0", "lamp=-1", "dn=-1",
                  "p2p=0", "run=0", "eth=0", "wifi=0", "cell=0", "lens=1", "nettype=0", "rtsp=554", "http=80",
                  "ch=1", "spc=2", "sc=2", "nps=55", "vukp=65537", "ftm=1", "upg=0", "tick=set"}});
    // Skipping 20 characters of the base drops exactly its opening brace and IPC device type, so
    // DeviceType occurs once, as NVR. The first key of the base must keep its length for this. The
    // channel count is derived: 6 streams at 3 per channel give 2.
    c.push_back({"search nvr with optional keys",
                 std::string(R"({"DeviceType":"NVR",)") + (kLanBase + 20) +
                     R"(,"DeviceModel2":"M2","QWTEnable":0,"IPAdaptive":1,"LampType":2,"DayNightSwitch":3,)"
                     R"("P2PEnable":1,"P2PPID":"PID","P2PQRCode":"QR","DeviceRunTime":123456789012,"EthSupport":1,)"
                     R"("LensCount":2,"RTSPPort":8554,"HTTPPort":8080,"StreamCount":6,"NetProtocolSet":183,"P2PType":4,)"
                     R"("StreamNumPerChannel":3,"VUKPVersion":131073,"NetInterface":"usb0"})",
                 lan(), 0,
                 {"type=a0000002", "model2=M2", "qwt=0", "ipa=1", "lamp=2", "dn=3", "p2p=1", "pid=PID", "qr=QR",
                  "run=123456789012", "eth=1", "lens=2", "rtsp=8554", "http=8080", "sc=6", "nps=183", "p2ptype=4",
                  "spc=3", "ch=2", "vukp=131073", "nettype=4"}});
    // 40 is binary 101000, so bits 3 and 5 are set and both marks come out as 1. Bit 0 is clear,
    // yet qwt stays at -1 as in a reply without Status: a clear bit does not turn it into 0.
    c.push_back({"status 40 sets test mode and upgrading", lanJson(R"(,"Status":40)"), lan(), 0,
                 {"ftm=1", "upg=1", "qwt=-1", "p2p=0"}});
    // A Status that is present replaces the caller's Upgrading mark, here 1, with 0.
    c.push_back({"status 0 keeps the caller's test mode",
                 lanJson(R"(,"Status":0)"), lan([](KDevSrchUserData &r) { r.Upgrading = 1; }), 0, {"ftm=0", "upg=0"}});
    // 5 is binary 101. Bits 0 and 2 give qwt=1 and p2p=1, and the bit wins over the QWTEnable of 0
    // in the same reply.
    c.push_back({"status bits 0 and 2", lanJson(R"(,"Status":5,"QWTEnable":0)"), lan(), 0,
                 {"qwt=1", "p2p=1", "ftm=0", "upg=0"}});
    // Without Status the caller's Upgrading mark is left as it was, so callers that reuse a record
    // keep the old value.
    c.push_back({"no status keeps upgrading", lanJson(""), lan([](KDevSrchUserData &r) { r.Upgrading = 1; }), 0,
                 {"ftm=1", "upg=1"}});
    // No ChannelNum is given, so the count is derived: 4 streams divided by 2 per channel give 2.
    c.push_back({"channels from stream counts", lanJson(R"(,"StreamCount":4,"StreamNumPerChannel":2)"), lan(), 0,
                 {"ch=2"}});
    // In whole numbers 1 divided by 2 is 0; the derived count is raised to one channel.
    c.push_back({"one stream gives one channel", lanJson(R"(,"StreamCount":1,"StreamNumPerChannel":2)"), lan(), 0,
                 {"ch=1"}});
    // A zero here must not reach the division. The channel count falls back to 1, and the zero
    // itself stays in the record.
    c.push_back({"zero streams per channel", lanJson(R"(,"StreamCount":4,"StreamNumPerChannel":0)"), lan(), 0,
                 {"ch=1", "spc=0"}});
    // A given ChannelNum wins: deriving it from 4 streams and the default of 2 per channel would
    // give 2, not 3.
    c.push_back({"channel count given", lanJson(R"(,"StreamCount":4,"ChannelNum":3)"), lan(), 0, {"ch=3"}});
    // Counts drive loops and buffers: they are held to what a device can have.
    c.push_back({"huge counts are bounded",
                 lanJson(R"(,"StreamCount":2000000,"StreamNumPerChannel":2000000,"LensCount":2000000)"), lan(), 0,
                 {"sc=256", "spc=256", "lens=256", "ch=1"}});
    // The bound of 256 holds for a given channel count as well, even at the largest int.
    c.push_back({"huge channel count is bounded", lanJson(R"(,"StreamCount":4,"ChannelNum":2147483647)"), lan(), 0,
                 {"ch=256", "sc=4"}});
    // The given ChannelNum of -3 ends as 0. The minimum of one channel belongs to the derived
    // count, not to a given one.
    c.push_back({"negative counts become zero",
                 lanJson(R"(,"StreamCount":-4,"StreamNumPerChannel":-2,"LensCount":-1,"ChannelNum":-3)"), lan(), 0,
                 {"sc=0", "spc=0", "lens=0", "ch=0"}});
    // 256 is the bound itself and is kept. Divided by 128 it gives 2 channels.
    c.push_back({"largest counts are kept", lanJson(R"(,"StreamCount":256,"StreamNumPerChannel":128)"), lan(), 0,
                 {"sc=256", "spc=128", "ch=2"}});
    // wlan0 alone would give 2, but an explicit NetType takes precedence.
    c.push_back({"net type overrides interface", lanJson(R"(,"NetInterface":"wlan0","NetType":7)"), lan(), 0,
                 {"nettype=7"}});
    c.push_back({"interface wlan0", lanJson(R"(,"NetInterface":"wlan0")"), lan(), 0, {"nettype=2"}});
    c.push_back({"interface eth0", lanJson(R"(,"NetInterface":"eth0")"), lan(), 0, {"nettype=1"}});
    // A wrongly typed interface ends like an unknown name: type 0, and the reply still succeeds.
    c.push_back({"interface not a text", lanJson(R"(,"NetInterface":2)"), lan(), 0, {"nettype=0"}});
    c.push_back({"interface unknown", lanJson(R"(,"NetInterface":"ppp0")"), lan(), 0, {"nettype=0"}});
    // 6 is binary 110: the two set bits yield wifi=1 and cell=1, while eth stays 0 with bit 0
    // clear and EthSupport 0.
    c.push_back({"net type set bits", lanJson(R"(,"NetTypeSet":6,"EthSupport":0)"), lan(), 0,
                 {"eth=0", "wifi=1", "cell=1"}});
    {
        std::string longSerial = lanJson("");
        longSerial.replace(longSerial.find("SN0001"), 6, std::string(40, 'S'));
        // Of 40 characters 31 are kept. The space straight after the last S makes a longer copy
        // fail the check.
        c.push_back({"long serial is cut", longSerial, lan(), 0, {"sn=" + std::string(31, 'S') + " "}});
    }
    c.push_back({"run time below zero", lanJson(R"(,"DeviceRunTime":-5)"), lan(), 0, {"run=0"}});
    // 1e30 is beyond 64 bits, and converting such a double to an integer is undefined in C++, so
    // the value must be held to the largest unsigned one, 2 to the power 64 minus 1.
    c.push_back({"run time too large", lanJson(R"(,"DeviceRunTime":1e30)"), lan(), 0, {"run=18446744073709551615"}});
    c.push_back({"run time fraction", lanJson(R"(,"DeviceRunTime":99.9)"), lan(), 0, {"run=99"}});
    // A number written as a text is not converted; the field keeps the caller's 5.
    c.push_back({"run time not a number", lanJson(R"(,"DeviceRunTime":"7")"),
                 lan([](KDevSrchUserData &r) { r.DeviceRunTime = 5; }), 0, {"run=5"}});
    // Optional keys of the wrong kind are passed over and leave the text empty, whereas a
    // mandatory key such as SerialNo fails the whole reply.
    c.push_back({"optional text not a text", lanJson(R"(,"P2PPID":12,"DeviceModel2":{"a":1})"), lan(), 0,
                 {"pid= ", "model2= "}});
    // Fractions are cut toward zero: 554.9 becomes 554, and -1.7 becomes -1, not -2.
    c.push_back({"number with fraction is cut", lanJson(R"(,"RTSPPort":554.9,"LampType":-1.7)"), lan(), 0,
                 {"rtsp=554", "lamp=-1"}});
    // 1e12 does not fit an int, so the port is held at 2147483647, the largest one.
    c.push_back({"number out of range saturates", lanJson(R"(,"HTTPPort":1e12)"), lan(), 0, {"http=2147483647"}});
    // Code 10 stands for a DeviceType that is present but unusable; a missing one gives 5. The
    // type is checked first, so the serial in this reply is not stored.
    c.push_back({"device type other text", R"({"DeviceType":"DVR","SerialNo":"x"})", lan(), 10, {"sn= "}});
    c.push_back({"device type not a text", R"({"DeviceType":1})", lan(), 10, {}});
    // A serial of the wrong kind gives the same code, 15, as a missing one.
    c.push_back({"serial not a text", R"({"DeviceType":"IPC","SerialNo":123})", lan(), 15, {"sn= "}});
    {
        // A missing MAC fails after every earlier field was written.
        std::string noMac = kLanBase;
        // The trailing comma belongs to the piece that is cut out. Left behind, it would break the
        // JSON and the case would fail with code 1, not 60.
        const std::string mac = R"("MAC":"00:11:22:33:44:55",)";
        noMac.erase(noMac.find(mac), mac.size());
        // The software version is in the text, yet ver is empty: the parser stops at the missing
        // MAC, before it gets to the version or the search tick.
        c.push_back({"missing mac", noMac + "}", lan(), 60,
                     {"sn=SN0001", "name=Cam", "dns=8.8.8.8", "mac= ", "ver= ", "tick=none"}});
    }
    c.push_back({"search not json", "{\"DeviceType\":", lan(), 1, {"tick=none"}});
    // An array is valid JSON, so parsing passes and the lookup of DeviceType is what fails, with
    // code 5 rather than 1.
    c.push_back({"search array", "[1,2]", lan(), 5, {}});

    // Codec notifications.
    const std::string video = R"("Video":{"Encoder":"H.264","Resolution":"1920*1080"})";
    // The two-digit text is mapped to a stream number: "10" gives 1, "11" gives 2 and "21" gives
    // 4. With AudioEnable 0 the audio record is not written, hence the 99.
    c.push_back({"codec stream 21", R"({"Stream":"21",)" + video + R"(,"AudioEnable":0})", codec(), 0,
                 {"stream=4", "venc=1", "w=1920", "h=1080", "aenc=99"}});
    c.push_back({"codec stream 10", R"({"Stream":"10",)" + video + R"(,"AudioEnable":0})", codec(), 0, {"stream=1"}});
    c.push_back({"codec stream 11", R"({"Stream":"11",)" + video + R"(,"AudioEnable":0})", codec(), 0, {"stream=2"}});
    // Too short for two digits, so the stream is -1, but the reply as a whole still succeeds. A
    // Stream given as a number is handled the same way.
    c.push_back({"codec one-character stream", R"({"Stream":"1",)" + video + R"(,"AudioEnable":0})", codec(), 0,
                 {"stream=-1"}});
    c.push_back({"codec stream not a text", R"({"Stream":21,)" + video + R"(,"AudioEnable":0})", codec(), 0,
                 {"stream=-1"}});
    // ChannelCount may be missing in a codec notification, and the result is then one channel. The
    // live and playback descriptions below demand it.
    c.push_back({"codec with audio",
                 "{" + video + R"(,"AudioEnable":1,"Audio":{"Encoder":"G711U","SampleRate":8000,"BitWidth":16}})",
                 codec(), 0, {"aenc=34", "rate=8000", "bits=16", "chn=1", "stream=-1"}});
    c.push_back({"codec audio channels",
                 "{" + video + R"(,"AudioEnable":1,"Audio":{"Encoder":"PCM","SampleRate":16000,"BitWidth":16,)"
                               R"("ChannelCount":2}})",
                 codec(), 0, {"aenc=35", "chn=2"}});
    // The stream shows -1 and not the preset 77, so it is written before the video is looked at,
    // even in a reply that then fails.
    c.push_back({"codec no video", R"({"AudioEnable":0})", codec(), 2, {"stream=-1"}});
    // A Video of the wrong kind counts as missing and shares code 2.
    c.push_back({"codec video not an object", R"({"Video":"H.264","AudioEnable":0})", codec(), 2, {}});
    c.push_back({"codec no encoder", R"({"Video":{"Resolution":"1*1"}})", codec(), 3, {}});
    // Encoder names are matched with regard to case, so "h.264" is unknown. An encoder that is not
    // a text shares code 4.
    c.push_back({"codec encoder unknown", R"({"Video":{"Encoder":"h.264","Resolution":"1*1"}})", codec(), 4, {}});
    c.push_back({"codec encoder not a text", R"({"Video":{"Encoder":1,"Resolution":"1*1"}})", codec(), 4, {}});
    // venc=2 is already stored when the missing resolution is found. Fields are written as they
    // are read, so a failed reply can leave a half-filled record.
    c.push_back({"codec no resolution", R"({"Video":{"Encoder":"H.265"}})", codec(), 5, {"venc=2"}});
    // The form is right, but a zero width is refused. Code 6 also covers a wrong separator, a
    // number too large and a resolution that is not a text.
    c.push_back({"codec zero width", R"({"Video":{"Encoder":"H.265","Resolution":"0*1080"}})", codec(), 6, {}});
    c.push_back({"codec resolution other form", R"({"Video":{"Encoder":"H.265","Resolution":"1920x1080"}})", codec(),
                 6, {}});
    // 99999999999 is above the int limit of 2147483647. It must be refused with the width at 0,
    // not wrapped to some other size.
    c.push_back({"codec resolution overflow",
                 R"({"Video":{"Encoder":"H.265","Resolution":"99999999999*1080"}})", codec(), 6, {"w=0"}});
    c.push_back({"codec resolution not a text", R"({"Video":{"Encoder":"H.265","Resolution":1920}})", codec(), 6, {}});
    // AudioEnable is mandatory in the combined form, and its absence is noticed after the video
    // has been stored.
    c.push_back({"codec no audio switch", "{" + video + "}", codec(), 9, {"w=1920"}});
    c.push_back({"codec no audio", "{" + video + R"(,"AudioEnable":1})", codec(), 10, {}});
    c.push_back({"codec audio encoder unknown",
                 "{" + video + R"(,"AudioEnable":1,"Audio":{"Encoder":"AAC"}})", codec(), 12, {}});
    c.push_back({"codec no sample rate", "{" + video + R"(,"AudioEnable":1,"Audio":{"Encoder":"G711A"}})", codec(),
                 13, {"aenc=33"}});
    c.push_back({"codec no bit width",
                 "{" + video + R"(,"AudioEnable":1,"Audio":{"Encoder":"G711A","SampleRate":8000}})", codec(), 14, {}});
    // The same text fails with code 9 in the combined form; the overload for video alone asks for
    // no AudioEnable.
    c.push_back({"video part alone", "{" + video + "}", codecVideo(), 0, {"venc=1", "w=1920"}});
    c.push_back({"video part alone missing", "{}", codecVideo(), 2, {}});
    c.push_back({"audio part alone off", R"({"AudioEnable":0})", codecAudio(), 0, {"aenc=0"}});
    c.push_back({"audio part alone",
                 R"({"AudioEnable":1,"Audio":{"Encoder":"G711A","SampleRate":8000,"BitWidth":16,"ChannelCount":1}})",
                 codecAudio(), 0, {"aenc=33", "rate=8000"}});
    // BitWidth is missing. The overload for audio alone has lower codes than the combined form: 7
    // here against 14 there, and 2 against 9 for a missing AudioEnable.
    c.push_back({"audio part alone codes", R"({"AudioEnable":1,"Audio":{"Encoder":"G711A","SampleRate":8000}})",
                 codecAudio(), 7, {}});
    c.push_back({"audio part alone no switch", "{}", codecAudio(), 2, {}});

    // Live stream descriptions.
    c.push_back({"live sdp video only",
                 R"({"VideoEnable":1,"Video":{"Encoder":"H.265","Width":2560,"Height":1440},"AudioEnable":0})",
                 liveSdp(), 0, {"venc=2", "w=2560", "h=1440", "aenc=99"}});
    // With video off the encoder reads 0, while the width keeps its mark of 11, so the sizes are
    // not reset.
    c.push_back({"live sdp video off", R"({"VideoEnable":0,"AudioEnable":1,"Audio":{"Encoder":"G711U","SampleRate":8000,)"
                                       R"("BitWidth":16,"ChannelCount":1}})",
                 liveSdp(), 0, {"venc=0", "w=11", "aenc=34", "chn=1"}});
    c.push_back({"live sdp codes 2", R"({"AudioEnable":0})", liveSdp(), 2, {}});
    // AudioEnable is missing too, but the code is 10 and not 3: the video part is dealt with
    // before the audio switch is looked at.
    c.push_back({"live sdp codes 10", R"({"VideoEnable":1})", liveSdp(), 10, {}});
    c.push_back({"live sdp codes 12", R"({"VideoEnable":1,"Video":{"Encoder":"MJPEG"}})", liveSdp(), 12, {}});
    // Height is missing; the width read just before it is already in the record.
    c.push_back({"live sdp codes 14", R"({"VideoEnable":1,"Video":{"Encoder":"H.264","Width":1}})", liveSdp(), 14,
                 {"w=1"}});
    c.push_back({"live sdp codes 3", R"({"VideoEnable":0})", liveSdp(), 3, {}});
    c.push_back({"live sdp codes 20", R"({"VideoEnable":0,"AudioEnable":1})", liveSdp(), 20, {}});
    // ChannelCount is missing, which fails here. PCM itself is accepted as encoder 35, whereas a
    // playback description refuses it.
    c.push_back({"live sdp codes 25",
                 R"({"VideoEnable":0,"AudioEnable":1,"Audio":{"Encoder":"PCM","SampleRate":1,"BitWidth":2}})",
                 liveSdp(), 25, {"aenc=35"}});

    // Playback descriptions.
    c.push_back({"vod sdp resolution text",
                 R"({"Channel":1,"FileID":5,"VideoEnable":1,"AudioEnable":0,"Video":{"Encoder":"H.264",)"
                 R"("Resolution":"1920*1080"}})",
                 vodSdp(), 0, {"chan=1", "file=5", "hasv=1", "hasa=0", "w=1920", "h=1080", "aenc=99"}});
    // Switch values 2 and 3 both come out as 1. The reply carries no FileID and still succeeds,
    // and Width and Height serve where there is no Resolution text.
    c.push_back({"vod sdp sizes given",
                 R"({"Channel":0,"VideoEnable":2,"AudioEnable":3,"Video":{"Encoder":"H.265","Width":640,"Height":360},)"
                 R"("Audio":{"Encoder":"G711A","SampleRate":8000,"BitWidth":16,"ChannelCount":1}})",
                 vodSdp(), 0, {"hasv=1", "hasa=1", "venc=2", "w=640", "aenc=33"}});
    // Neither a Resolution nor a Width is given, so there is no size to fall back on.
    c.push_back({"vod sdp no size", R"({"Channel":0,"VideoEnable":1,"AudioEnable":0,"Video":{"Encoder":"H.265"}})",
                 vodSdp(), 15, {}});
    c.push_back({"vod sdp pcm refused",
                 R"({"Channel":0,"VideoEnable":0,"AudioEnable":1,"Audio":{"Encoder":"PCM"}})", vodSdp(), 21, {}});
    c.push_back({"vod sdp no channel", R"({"VideoEnable":0})", vodSdp(), 2, {}});
    // ChannelCount is missing. The code is 24 here but 25 in a live description, so codes must be
    // read together with the parser that logged them.
    c.push_back({"vod sdp codes 24",
                 R"({"Channel":0,"VideoEnable":0,"AudioEnable":1,"Audio":{"Encoder":"G711U","SampleRate":8000,)"
                 R"("BitWidth":16}})",
                 vodSdp(), 24, {}});

    // Record queries (local time is UTC in this test).
    c.push_back({"day result appends",
                 R"({"SumNum":3,"VodList":[{"BeginTime":"20240105T083000","EndTime":"20240105T090000"},7,)"
                 R"({"BeginTime":"19700101T000010","EndTime":"19700101T000020"}]})",
                 dayResult(), 0, {"sum=3", "frags=1-2,1704443400-1704445200,10-20, "}});
    // A missing VodList is no failure: nothing is appended and the preset fragment remains.
    c.push_back({"day result without list", R"({"SumNum":0})", dayResult(), 0, {"sum=0", "frags=1-2, "}});
    // Times must have the form 20240105T083000. SumNum is stored before the list is read, so it is
    // set although the reply fails.
    c.push_back({"day result bad time", R"({"SumNum":1,"VodList":[{"BeginTime":"2024-01-05","EndTime":"x"}]})",
                 dayResult(), 3, {"sum=1"}});
    c.push_back({"day result no end", R"({"SumNum":1,"VodList":[{"BeginTime":"20240105T083000"}]})", dayResult(), 4,
                 {}});
    c.push_back({"day result no sum", R"({"VodList":[]})", dayResult(), 2, {}});
    c.push_back({"month result", R"({"Days":1048577})", monthResult(), 0, {"days=1048577"}});
    c.push_back({"month result missing", R"({"days2":1})", monthResult(), 2, {"days=-3"}});

    // Camera clock.
    c.push_back({"device time", R"({"UTCDateTime":"2024-03-01 12:34:56","DateTime":"x"})", deviceTime(), 0,
                 {"time=2024-03-01T12:34:56Z"}});
    // The camera's text is taken as it is: an unreadable one gives an invalid time.
    c.push_back({"device time unreadable", R"({"UTCDateTime":"2024/03/01"})", deviceTime(), 0, {"time= "}});
    // A time of the wrong kind counts as missing and fails, unlike an unreadable text, which
    // succeeds with an invalid time.
    c.push_back({"device time not a text", R"({"UTCDateTime":20240301})", deviceTime(), 2, {}});
    c.push_back({"device time missing", "{}", deviceTime(), 2, {}});

    // Factory tests and notifications.
    c.push_back({"wifi", R"({"Quality":80,"Signal":-45,"Noise":-90})", wifi(), 0, {"q=80", "sig=-45", "noise=-90"}});
    // Quality and signal are stored before the missing Noise is noticed, so the record is partly
    // new after this failure.
    c.push_back({"wifi no noise", R"({"Quality":80,"Signal":-45})", wifi(), 4, {"q=80", "sig=-45", "noise=-1"}});
    c.push_back({"wifi no quality", R"({"Signal":-45,"Noise":1})", wifi(), 2, {}});
    c.push_back({"wifi no signal", R"({"Quality":1,"Noise":1})", wifi(), 3, {}});
    // The level is translated, not copied: 0 gives -10000, 1 gives -104, 2 gives -86, 3 gives -76
    // and 4 gives -69. Noise is taken over as it stands.
    c.push_back({"4g level 3", R"({"Signal":3,"Noise":-100})", cellular(), 0, {"first=42", "sig=-76", "noise=-100"}});
    c.push_back({"4g level 0", R"({"Signal":0,"Noise":0})", cellular(), 0, {"sig=-10000"}});
    c.push_back({"4g levels 1 2 4", R"({"Signal":1,"Noise":0})", cellular(), 0, {"sig=-104"}});
    c.push_back({"4g level 2", R"({"Signal":2,"Noise":0})", cellular(), 0, {"sig=-86"}});
    c.push_back({"4g level 4", R"({"Signal":4,"Noise":0})", cellular(), 0, {"sig=-69"}});
    // A level outside 0 to 4 is not a failure. The old signal stays, and reading goes on with the
    // noise.
    c.push_back({"4g unknown level keeps the signal", R"({"Signal":9,"Noise":-100})", cellular(), 0,
                 {"sig=7", "noise=-100"}});
    c.push_back({"4g negative level keeps the signal", R"({"Signal":-1,"Noise":-100})", cellular(), 0,
                 {"sig=7", "noise=-100"}});
    c.push_back({"4g unknown level without noise", R"({"Signal":5})", cellular(), 3, {"sig=7"}});
    c.push_back({"4g no noise", R"({"Signal":1})", cellular(), 3, {"sig=-104"}});
    c.push_back({"4g no signal", R"({"Noise":1})", cellular(), 2, {}});
    // Number and text forms meet in the same types: 10 and "VoiceDetect" both give 3. An unlisted
    // number or text gives -1 and still succeeds.
    c.push_back({"alarm number 10", R"({"Type":10,"Status":1})", alarm(), 0, {"type=3", "status=1"}});
    c.push_back({"alarm number 2", R"({"Type":2,"Status":0})", alarm(), 0, {"type=2", "status=0"}});
    c.push_back({"alarm number other", R"({"Type":5,"Status":0})", alarm(), 0, {"type=-1"}});
    c.push_back({"alarm text", R"({"Type":"VoiceDetect","Status":1})", alarm(), 0, {"type=3"}});
    c.push_back({"alarm text motion", R"({"Type":"MotionDetect","Status":1})", alarm(), 0, {"type=0"}});
    c.push_back({"alarm text other", R"({"Type":"Smoke","Status":1})", alarm(), 0, {"type=-1"}});
    // A Type that is neither number nor text leaves the field as the caller had it, where an
    // unlisted one would set -1.
    c.push_back({"alarm type other kind", R"({"Type":true,"Status":1})", alarm(), 0, {"type=55", "status=1"}});
    // A Status written as a text is not converted. The type has been stored by the time this
    // fails.
    c.push_back({"alarm status not a number", R"({"Type":"AlarmIn","Status":"1"})", alarm(), 3, {"type=1"}});
    c.push_back({"alarm no type", R"({"Status":1})", alarm(), 2, {}});

    // Storage card.
    c.push_back({"storage empty object", "{}", storage(), 0, {"status=0", "total=9"}});
    c.push_back({"storage empty list", R"({"Disk":[]})", storage(), 0, {"status=0"}});
    // With no Status key and a total of 0, the status is set to 2.
    c.push_back({"storage without status and space", R"({"Disk":[{"TotalSpace":0,"FreeSpace":0}]})", storage(), 0,
                 {"status=2", "total=0"}});
    // Here too Status is missing, but there is space, so the caller's status of 7 is kept.
    c.push_back({"storage with space keeps status", R"({"Disk":[{"PartitionNumber":1,"TotalSpace":100,"FreeSpace":50}]})",
                 storage(), 0, {"status=7", "parts=1", "total=100", "free=50"}});
    // A given status wins over the rule for a total of 0, and the first disk decides: 5, not the 6
    // of the second.
    c.push_back({"storage status", R"({"Disk":[{"Status":5,"TotalSpace":0},{"Status":6}]})", storage(), 0,
                 {"status=5"}});
    // The status alone reports the card; the parser always succeeds and logs nothing.
    c.push_back({"storage not json", "no card", storage(), 0, {"status=0", "total=9"}});
    // A Disk that is not a list, or whose first entry is not an object, leaves the record
    // untouched. A missing or empty one sets the status to 0 instead.
    c.push_back({"storage disk a number", R"({"Disk":3})", storage(), 0, {"status=7", "total=9"}});
    c.push_back({"storage disk an object", R"({"Disk":{"Status":1}})", storage(), 0, {"status=7", "total=9"}});
    c.push_back({"storage first disk not an object", R"({"Disk":[3]})", storage(), 0, {"status=7", "total=9"}});
    c.push_back({"storage first disk a list", R"({"Disk":[["Status",1]]})", storage(), 0, {"status=7"}});
    return c;
}

// Runs each test with local time equal to UTC, because the expected fragments depend on the zone:
// 19700101T000010 must come out as 10. The zone belongs to the whole process, so it is put back
// afterwards.
class MessageParse : public ::testing::Test
{
protected:
    std::string savedTz;
    bool hadTz = false;
    void SetUp() override
    {
        const char *tz = getenv("TZ");
        // Keeps an unset TZ apart from an empty one, so that TearDown removes the variable where
        // there was none.
        hadTz = tz != nullptr;
        // The value is copied before setenv runs, since that call may change or release the text
        // that getenv returned.
        savedTz = tz ? tz : "";
        setenv("TZ", "UTC0", 1);
        // The C library takes over a changed TZ when tzset is called, here and again after the old
        // value is restored.
        tzset();
    }
    void TearDown() override
    {
        if (hadTz)
            setenv("TZ", savedTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // The text goes in without a closing zero, so only its length bounds it.
    static int runBounded(const ReplyRun &run, const std::string &json, std::string &summary)
    {
        std::vector<char> bytes(json.begin(), json.end());
        // An empty text goes in as a null pointer with length 0, because data() of an empty vector
        // may or may not be null.
        return run(bytes.empty() ? nullptr : bytes.data(), static_cast<int>(bytes.size()), summary);
    }
};

TEST_F(MessageParse, EachReplyGivesItsRecordOrFailureCode)
{
    LogCapture log;
    for (const ParseCase &pc : cases()) {
        SCOPED_TRACE(pc.name);
        // One capture serves all rows, so it must be emptied before each; otherwise an earlier
        // failure's lines would be counted against a row that succeeds.
        log.clear();
        std::string summary;
        const int r = runBounded(pc.run, pc.json, summary);
        // The return value tells just success from failure, 0 or -1. The code that separates the
        // failures is found in the log, which is why both are checked.
        EXPECT_EQ(r, pc.code == 0 ? 0 : -1);
        // A space is added unless the entry has one: "ch=2" is looked for as "ch=2 " and so does
        // not match "ch=256 ".
        for (const std::string &e : pc.expect)
            EXPECT_NE(summary.find(e + (e.back() == ' ' ? "" : " ")), std::string::npos)
                << "want " << e << " in " << summary;
        const QStringList lines = log.lines();
        if (pc.code == 0) {
            EXPECT_TRUE(lines.isEmpty()) << lines.join('|').toStdString();
        } else {
            // Must end the test when the log is empty, because last() below needs at least one
            // line.
            ASSERT_FALSE(lines.isEmpty());
            // A failure can log more than one line, and the code stands at the end of the last.
            // With "throw " in front of it, code 5 does not match a line ending in 15.
            EXPECT_TRUE(lines.last().endsWith(QStringLiteral("throw %1").arg(pc.code)))
                << lines.last().toStdString();
        }
    }
}

// Every mandatory key of a search answer, taken away, fails with its own code.
TEST_F(MessageParse, SearchAnswerMissingEachMandatoryKey)
{
    // Each round removes one key and leaves the other eleven valid, so the code can come from that
    // key alone. A new mandatory key needs an entry here and a value in kLanBase.
    const std::pair<const char *, int> keys[] = {{"DeviceType", 5},  {"SerialNo", 15}, {"CloudID", 20},
                                                 {"DeviceModel", 25}, {"DeviceName", 30}, {"DHCP", 35},
                                                 {"Address", 40},    {"Submask", 45},  {"GateWay", 50},
                                                 {"DNS", 55},        {"MAC", 60},      {"SoftwareVersion", 70}};
    LogCapture log;
    for (const auto &k : keys) {
        SCOPED_TRACE(k.first);
        cJSON *tree = cJSON_Parse(lanJson("").c_str());
        // Taking the key out of the parsed tree, not out of the text, keeps the commas right
        // wherever the key stood.
        cJSON_DeleteItemFromObjectCaseSensitive(tree, k.first);
        char *text = cJSON_PrintUnformatted(tree);
        log.clear();
        KDevSrchUserData rec;
        EXPECT_EQ(KMessageParse::parseLanSearchData(text, static_cast<int>(strlen(text)), rec), -1);
        ASSERT_FALSE(log.lines().isEmpty());
        // The whole line is compared here, including its two spaces, so a change to the log format
        // shows up in this test.
        EXPECT_EQ(log.lines().last(), QStringLiteral("(kmsgps)  throw %1").arg(k.second));
        // The printed text is an allocation of its own, separate from the tree, and goes back
        // through cJSON's own release function.
        cJSON_free(text);
        cJSON_Delete(tree);
    }
}

TEST_F(MessageParse, TextThatIsNotJsonIsLoggedBounded)
{
    LogCapture log;
    // 2009 characters go in, while the logged line must stay below 600.
    const std::string junk = "not json " + std::string(2000, 'j');
    KDevSrchUserData rec;
    EXPECT_EQ(KMessageParse::parseLanSearchData(junk.data(), static_cast<int>(junk.size()), rec), -1);
    const QStringList lines = log.lines();
    // Stops the test unless both lines are there, as they are read by index below.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("(kmsgps) invalid msg [not json jjj"));
    EXPECT_LT(lines[0].size(), 600);
    EXPECT_EQ(lines[1], "(kmsgps)  throw 1");

    // Control characters of the camera's text never reach the log as they are.
    log.clear();
    const std::string hostile = "\x1b[2J\r\nfake line\t\x7f" + std::string(1000, '\n');
    EXPECT_EQ(KMessageParse::parseLanSearchData(hostile.data(), static_cast<int>(hostile.size()), rec), -1);
    ASSERT_EQ(log.lines().size(), 2);
    const QString shown = log.lines()[0];
    EXPECT_TRUE(shown.startsWith("(kmsgps) invalid msg [?[2J??fake line??")) << shown.toStdString();
    // Looks at each character, since the prefix check above covers just the start of the line.
    for (const QChar ch : shown)
        EXPECT_TRUE(ch.unicode() >= 0x20 && ch.unicode() != 0x7f) << shown.toStdString();
    EXPECT_LT(shown.size(), 600);
    // The length bounds the text: a valid reply cut short is not JSON.
    const char days[] = R"({"Days":12})";
    VodQueryMonthResult m;
    // Five characters cut the reply to {"Day, which is refused although the array holds the rest
    // of a valid text behind it.
    EXPECT_EQ(KMessageParse::parseVodQueryMonthResult(days, 5, m), -1);
    EXPECT_EQ(KMessageParse::parseVodQueryMonthResult(days, sizeof days, m), 0); // with its zero
    EXPECT_EQ(m.Days, 12);
    // A null pointer must be refused even with a positive length, and so must a negative length
    // with a valid pointer.
    EXPECT_EQ(KMessageParse::parseVodQueryMonthResult(nullptr, 10, m), -1);
    EXPECT_EQ(KMessageParse::parseVodQueryMonthResult(days, -1, m), -1);
}

// Malformed, cut and wrongly typed replies go to every parser; none may
// crash or read beyond the text (run under the address sanitizer).
TEST_F(MessageParse, MalformedCorpusIsRefusedCleanly)
{
    // Besides plain syntax errors this holds deep nesting, broken escapes, bytes that are not
    // UTF-8, numbers too large for a double and values of the wrong kind. The text with a zero
    // inside needs its length of 11 spelled out, or the string would end at that zero.
    std::vector<std::string> corpus = {
        "", "{", "}", "[", "null", "true", "0", "\"x\"", "{\"a\":}", "{\"a\" 1}", "{,}", "{\"DeviceType\":\"IPC\",}",
        std::string(3000, '['), std::string(3000, '{'), "{\"a\":\"\\u00\"}", "{\"a\":\"\\ud800\"}",
        "{\"a\":\"\xff\xfe\"}", std::string("{\"a\":\"x\0y\"}", 11), "{\"Disk\":[[[[]]]]}", "{\"Video\":[]}",
        "{\"Signal\":1e400,\"Noise\":-1e400}", "{\"Type\":null,\"Status\":null}", "{\"VodList\":{},\"SumNum\":1}",
        "{\"SumNum\":1,\"VodList\":[{\"BeginTime\":1,\"EndTime\":2}]}"};
    // Adds each reply cut to 0, 3, 6 and so on characters, always short of its full length.
    for (const ParseCase &pc : cases())
        for (size_t n = 0; n < pc.json.size(); n += 3)
            corpus.push_back(pc.json.substr(0, n));
    // One runner for each builder above, 13 in all. A new builder has to be added here to receive
    // the corpus.
    std::vector<ReplyRun> parsers = {lan(),       codec(),    codecVideo(), codecAudio(), liveSdp(), vodSdp(), dayResult(),
                                monthResult(), deviceTime(), wifi(),    cellular(),  alarm(),   storage()};
    for (const std::string &text : corpus)
        for (const ReplyRun &run : parsers) {
            std::string summary;
            const int r = runBounded(run, text, summary);
            // Both results are accepted: the storage parser returns 0 even for text that is not
            // JSON, and a cut reply may hold enough for some other parser.
            EXPECT_TRUE(r == 0 || r == -1);
        }
}

} // namespace
