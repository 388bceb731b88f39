// Replies and pushed messages of a camera: the first byte picks the parser,
// the rest is the camera's text.
#include "KMessageParse.h"
#include "discard_log.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Reduces which modulo 12, so each byte value reaches a parser: 11 falls to the default branch and
// 12 wraps round to case 0. Results are ignored, because a refused text is a normal outcome here.
void parse(uint8_t which, const char *t, int n)
{
    KVideoEncPara video;
    KAudioEncPara audio;
    switch (which % 12) {
    case 0: KMessageParse::parseLiveSdp(t, n, video, audio); break;
    case 1: {
        int stream = -1;
        KMessageParse::parseCodecInfo(t, n, video, audio, stream);
        break;
    }
    case 2: KMessageParse::parseCodecInfo(t, n, video); break;
    case 3: KMessageParse::parseCodecInfo(t, n, audio); break;
    case 4: {
        VodSdp sdp;
        KMessageParse::parseVodSdp(t, n, sdp);
        break;
    }
    case 5: {
        VodQueryDayResult day;
        KMessageParse::parseVodQueryDayResult(t, n, day);
        break;
    }
    case 6: {
        VodQueryMonthResult month;
        KMessageParse::parseVodQueryMonthResult(t, n, month);
        break;
    }
    case 7: {
        QDateTime time;
        KMessageParse::parseDeviceTime(t, n, time);
        break;
    }
    case 8: {
        KWifiData wifi{};
        KMessageParse::parseWifiData(t, n, wifi);
        break;
    }
    case 9: {
        K4GSignal signal{};
        KMessageParse::parse4gSignal(t, n, signal);
        break;
    }
    case 10: {
        KIPCAlarm alarm{};
        KMessageParse::parseAlarm(t, n, alarm);
        break;
    }
    default: {
        KStorageDisk disk;
        KMessageParse::parseStorageDisk(t, n, disk);
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    DiscardAppender::install();
    // This test must stay before data[0] and data + 1 are used, since an empty input has neither.
    // A single byte passes it and gives the chosen parser a null pointer with length 0.
    if (size < 1 || size > 1 << 16)
        return 0;
    // A copy of exactly the camera's bytes: any read past them is caught.
    std::vector<char> text(data + 1, data + size);
    // The limit above leaves at most 65535 bytes after the selector byte, so the cast to int
    // cannot overflow.
    parse(data[0], text.empty() ? nullptr : text.data(), static_cast<int>(text.size()));
    return 0;
}
