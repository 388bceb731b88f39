#pragma once
// One stream of a camera inside a device object; index = channel x streams
// per channel + stream. The device object owns buffer and frameSemaphore
// and guards the fields with its mutex; the buffer's bytes have its own lock.
#include <stdint.h>
#include "FrameSemaphore.h"
#include "KCodec.h"
#include "KEnums.h"
#include "ring_buffer.h"

struct StreamSlot {
    void *handle = nullptr; // the stream's own connection (per-stream driver)
    KChannelStatus status = KCS_UNCONNECTED;
    ring_buffer *buffer = nullptr;
    FrameSemaphore *frameSemaphore = nullptr;
    bool enabled = false; // frames of a slot whose flag is false are dropped
    KVideoEncPara video;
    KAudioEncPara audio;
};
