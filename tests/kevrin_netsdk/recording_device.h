#pragma once
// A device that writes down every report the SDK hands it, for the routing
// tests. Frames go into the real stream buffers and are read back.
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "VukcDeviceEvents.h"
#include "stub_device.h"

class RecordingDevice : public StubDevice<DeviceAbstract>, public VukcDeviceEvents
{
public:
    RecordingDevice() : StubDevice<DeviceAbstract>(1, 2)
    {
        setConnectStatus(KCS_CONNECTED);
        setStreamEnabled(0, true);
        setStreamEnabled(1, true);
        DeviceLock g(mutex);
        formatProgress = [this](int p) { add("progress " + std::to_string(p)); };
    }

    void setSlotHandle(int index, void *handle)
    {
        DeviceLock g(mutex);
        streamSlots[index].handle = handle;
    }

    // Everything that reached the device since the last call, in order:
    // reports, then frames of slot 0 and slot 1, then a changed codec.
    std::string take()
    {
        std::string out;
        {
            std::lock_guard<std::mutex> g(eventsMutex);
            for (const std::string &e : events)
                out += e + ";";
            events.clear();
        }
        static thread_local std::vector<uint8_t> buf(64 * 1024);
        for (int stream = 0; stream < 2; ++stream) {
            KFrameHeader *f = reinterpret_cast<KFrameHeader *>(buf.data());
            while (readFrame(0, stream, f, 0) == KRET_OK) {
                std::ostringstream o;
                o << "frame s" << stream << " type=" << f->type << " codec=" << f->codec << " " << f->width << "/"
                  << f->height << "/" << f->frameRate << " pts=" << f->pts << " data="
                  << std::string(reinterpret_cast<const char *>(buf.data() + KFRAME_DATA_OFFSET), f->length) << ";";
                out += o.str();
            }
            KVideoEncPara v;
            KAudioEncPara a;
            if (getCodecInfo(0, stream, v, a) == KRET_OK && (v.encoder || a.encoder)) {
                std::ostringstream o;
                o << "codec s" << stream << " v=" << v.encoder << " " << v.width << "x" << v.height << " a=" << a.encoder
                  << "/" << a.sampleRate << "/" << a.bitWidth << "/" << a.channelCount << ";";
                out += o.str();
                setCodecInfo(0, stream, KVideoEncPara(), KAudioEncPara());
            }
        }
        return out;
    }

    void onConnectResult(void *handle, KChannelStatus status) override
    {
        add(text("connect", handle) + " " + std::to_string(status));
    }
    void handleLiveSdp(int channel, int stream, const uint8_t *data, uint32_t length) override
    {
        add("live sdp " + std::to_string(channel) + "/" + std::to_string(stream) + " " + bytes(data, length));
    }
    void handleVodSdp(int channel, uint32_t vodId, const uint8_t *data, uint32_t length) override
    {
        add("vod sdp " + std::to_string(channel) + "/" + std::to_string(vodId) + " " + bytes(data, length));
    }
    void handleVodVideoData(int channel, uint32_t vodId, KVideoFrame *f) override
    {
        add("vod video " + std::to_string(channel) + "/" + std::to_string(vodId) + " type=" +
            std::to_string(f->frameType) + " len=" + std::to_string(f->length) + " " + bytes(f->data, f->length));
    }
    void handleVodAudioData(int channel, uint32_t vodId, KAudioFrame *f) override
    {
        add("vod audio " + std::to_string(channel) + "/" + std::to_string(vodId) + " rate=" +
            std::to_string(f->sampleRate) + " " + bytes(f->data, f->length));
    }
    void handleVodQuery(int channel, uint32_t requestId, const uint8_t *data, uint32_t length) override
    {
        add("vod query " + std::to_string(channel) + "/" + std::to_string(requestId) + " " + bytes(data, length));
    }
    void handleAlarm(int channel, const uint8_t *data, uint32_t length) override
    {
        add("alarm " + std::to_string(channel) + " " + bytes(data, length));
    }
    KRetError lanSetNetwork(const char *, const KNetPara &) override { return KRET_UNSUPPORTED; }
    KRetError lanSetFactoryTestMode(int) override { return KRET_UNSUPPORTED; }

private:
    void add(const std::string &e)
    {
        std::lock_guard<std::mutex> g(eventsMutex);
        events.push_back(e);
    }
    static std::string text(const char *what, void *p)
    {
        std::ostringstream o;
        o << what << " " << p;
        return o.str();
    }
    static std::string bytes(const uint8_t *data, uint32_t length)
    {
        return data ? std::string(reinterpret_cast<const char *>(data), length) : std::string("(none)");
    }

    std::mutex eventsMutex;
    std::vector<std::string> events;
};
