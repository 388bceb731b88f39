/*
 * Supplies the JSON bodies the camera answers with when nothing else has been stored. The texts
 * are fixed, apart from the date and time, which is read from the clock at each call.
 */
#include "testcam_replies.h"

#include <time.h>

namespace testcam {

namespace {

std::string utcNow()
{
    // With a four-digit year the text has 19 characters, so it fits the buffer with its final
    // zero.
    char buf[32];
    time_t t = time(nullptr);
    struct tm tm {};
    gmtime_r(&t, &tm);
    strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

} // namespace

std::string cannedParam(uint16_t kind)
{
    switch (kind) {
    case kParamBaseInfo:
        return "{\"DeviceType\":\"IPC\",\"SerialNo\":\"TC0000000001\",\"CloudID\":\"TESTCAM00000001\","
               "\"DeviceModel\":\"TC-100\",\"DeviceName\":\"testcam\",\"DHCP\":0,\"Address\":\"127.0.0.1\","
               "\"Submask\":\"255.0.0.0\",\"GateWay\":\"127.0.0.1\",\"DNS\":\"127.0.0.1\","
               "\"MAC\":\"02:00:00:00:00:01\",\"SoftwareVersion\":\"V01.10.00\",\"LampType\":1,"
               "\"EthSupport\":1,\"WifiSupport\":1,\"CellularSupport\":1,\"NetInterface\":\"eth0\","
               "\"StreamCount\":2,\"StreamNumPerChannel\":2,\"ChannelNum\":1,\"VUKPVersion\":131074,\"Status\":0}";
    case kParamDatetime:
        return "{\"UTCDateTime\":\"" + utcNow() + "\",\"TimeZone\":0}";
    case kParamWifiSignal:
        return "{\"Quality\":80,\"Signal\":-45,\"Noise\":-92}";
    case kParamCellularSignal:
        return "{\"Signal\":3,\"Noise\":-100}";
    case 0x1006:
        return "{\"Encoder\":\"G711A\",\"SampleRate\":8000,\"BitWidth\":16,\"ChannelCount\":1}";
    case 0x1008:
        return "{\"Stream\":[{\"Encoder\":\"H.265\",\"Width\":1920,\"Height\":1080,\"FrameRate\":25,"
               "\"BitRate\":2048},{\"Encoder\":\"H.264\",\"Width\":640,\"Height\":360,\"FrameRate\":15,"
               "\"BitRate\":512}]}";
    // Every other kind gets a body too, and it is an object, so CameraState::setParam has
    // something to merge new keys into whatever the kind.
    default:
        return "{\"Enable\":1}";
    }
}

std::string storageInfo()
{
    return "{\"Disk\":[{\"PartitionNumber\":1,\"TotalSpace\":30436,\"FreeSpace\":28112,\"Status\":1}]}";
}

} // namespace testcam
