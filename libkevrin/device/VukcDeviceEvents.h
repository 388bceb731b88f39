#pragma once
// What a device of the camera protocol client takes from that library's
// callbacks besides live frames: stream descriptions, playback frames,
// record-query results and alarms. The SDK delivers them only to device
// objects that implement this.
#include <stdint.h>

#include "KCodec.h"

class VukcDeviceEvents
{
public:
    virtual ~VukcDeviceEvents() = default;

    virtual void handleLiveSdp(int channel, int stream, const uint8_t *data, uint32_t length) = 0;
    virtual void handleVodSdp(int channel, uint32_t vodId, const uint8_t *data, uint32_t length) = 0;
    virtual void handleVodVideoData(int channel, uint32_t vodId, KVideoFrame *frame) = 0;
    virtual void handleVodAudioData(int channel, uint32_t vodId, KAudioFrame *frame) = 0;
    virtual void handleVodQuery(int channel, uint32_t requestId, const uint8_t *data, uint32_t length) = 0;
    virtual void handleAlarm(int channel, const uint8_t *data, uint32_t length) = 0;
};
