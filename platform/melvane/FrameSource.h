#pragma once
// Where a widget's encoded frames come from: one kind per stream transport.
// Every call runs on the widget's reading thread.
#include <QSharedPointer>

#include <atomic>
#include <memory>
#include <vector>

#include "KNetDevice.h"
#include "VideoDecoder.h"

struct AVCodecParameters;

namespace melvane {

class FrameSource
{
public:
    enum ReadResult { Frame, Nothing, Lost };
    enum OpenResult { Opened, Failed, ExceedMax };

    virtual ~FrameSource() = default;
    // Opens the stream within timeoutMs; stop ends a wait early.
    virtual OpenResult open(int timeoutMs, const std::atomic<bool> &stop) = 0;
    // Waits up to timeoutMs for the next video frame (audio is skipped).
    // Lost: the stream ended and must be opened again.
    virtual ReadResult read(EncodedFrame &frame, int timeoutMs) = 0;
    virtual void close() = 0;
    // Codec set-up that comes with the stream, null when frames carry their codec.
    virtual const AVCodecParameters *codecParameters() const { return nullptr; }
};

// stream transport 4 (vukp), 1 (a connection per stream) or 2 (RTSP).
std::unique_ptr<FrameSource> makeFrameSource(int transport, const QSharedPointer<KNetDevice> &device, int channel,
                                             int stream, size_t maxFrameBytes);

} // namespace melvane
