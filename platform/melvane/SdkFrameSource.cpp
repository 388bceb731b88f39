// Frames read from the device SDK's stream buffers: the vukp transport
// switches the camera's live stream on and off over the command connection,
// the per-stream transport opens a connection of its own for the stream.
#include "FrameSource.h"

#include "Logger.h"
#include "MelvaneRuntime.h"

#include <thread>

LOGGING_CATEGORY("melv")

namespace melvane {

namespace {

// Larger than any stream buffer of the SDK, which holds a frame whole.
constexpr size_t kReadRoom = 4 * 1024 * 1024;

// Holds the reading that both SDK transports share; the derived classes add how a stream is
// opened, closed and found lost.
class SdkFrameSource : public FrameSource
{
public:
    // One buffer serves every read: the header part, 4 MiB for the frame and 8 bytes to spare.
    SdkFrameSource(const QSharedPointer<KNetDevice> &device, int channel, int stream)
        : device(device), channel(channel), stream(stream), room(KFRAME_DATA_OFFSET + kReadRoom + 8)
    {
    }

    // The header lies at the start of room and the frame data KFRAME_DATA_OFFSET bytes after it.
    // The returned frame points into room and is overwritten by the next read.
    ReadResult read(EncodedFrame &frame, int timeoutMs) override
    {
        KFrameHeader *header = reinterpret_cast<KFrameHeader *>(room.data());
        const KRetError r = device->readFrame(channel, stream, header, timeoutMs);
        // Silence alone does not end a stream. The derived class decides through streamLost()
        // whether the connection has gone; otherwise the caller may read again.
        if (r == KRET_TIMEOUT)
            return streamLost() ? Lost : Nothing;
        if (r != KRET_OK)
            return Lost;
        // Only video reaches the decoder; an audio frame counts as an empty read.
        if (header->type == KFRAME_TYPE_AUDIO)
            return Nothing;
        frame.data = room.data() + KFRAME_DATA_OFFSET;
        frame.size = header->length;
        frame.codec = int(header->codec);
        frame.key = header->type == 0 || header->type == 3; // IDR or virtual IDR
        frame.pts = header->pts;
        return Frame;
    }

protected:
    // The answer for transports without a connection per stream: a timeout is then just a pause in
    // the frames.
    virtual bool streamLost() { return false; }

    QSharedPointer<KNetDevice> device;
    int channel;
    int stream;
    std::vector<uint8_t> room;
};

class VukpFrameSource : public SdkFrameSource
{
public:
    using SdkFrameSource::SdkFrameSource;

    // Neither the timeout nor the stop flag is used here, as there is no connection to wait for.
    // KRET_NOTHING_TO_DO counts as success.
    OpenResult open(int, const std::atomic<bool> &) override
    {
        const KRetError r = device->enableMediaTransmit(channel, stream, true);
        if (r != KRET_OK && r != KRET_NOTHING_TO_DO) {
            LOG_WARNING("(lvvdwg) live start %d/%d err %d", channel, stream, int(r));
            return Failed;
        }
        // Set only after success, so that close after a failed open sends no switch-off.
        enabled = true;
        // The decoder drops everything before a key frame, so asking for one shortens the wait for
        // the first picture.
        device->requestVideoIFrame(channel, stream);
        return Opened;
    }

    void close() override
    {
        if (enabled)
            device->enableMediaTransmit(channel, stream, false);
        enabled = false;
    }

private:
    bool enabled = false;
};

class PerStreamFrameSource : public SdkFrameSource
{
public:
    using SdkFrameSource::SdkFrameSource;

    // Works in three steps: start the connection, poll until it stands, then switch the media on.
    // Each failure returns without cleaning up and relies on the caller to call close().
    OpenResult open(int timeoutMs, const std::atomic<bool> &stop) override
    {
        const KRetError r = device->openStream(channel, stream, timeoutMs);
        if (r != KRET_OK && r != KRET_NOTHING_TO_DO) {
            LOG_WARNING("(lvvdwg) open stream %d/%d err %d", channel, stream, int(r));
            return Failed;
        }
        // Set before the wait, so that close() also ends a connection that was refused, timed out
        // or was stopped halfway.
        opened = true;
        // Counted from the return of openStream, which has its own timeout of the same length.
        // With 3000 ms the polling may go on for 3000 ms more.
        const uint64_t end = monotonicMs() + uint64_t(timeoutMs > 0 ? timeoutMs : 0);
        for (;;) {
            // The status is read before the deadline is tested, so a stream that is already
            // connected is accepted even with a timeout of 0.
            const KChannelStatus s = device->getStreamStatus(channel, stream);
            if (s == KCS_CONNECTED)
                break;
            // Kept apart from Failed so that the reader can tell the widget and wait longer before
            // the next try.
            if (s == KCS_CONN_LIMIT)
                return ExceedMax;
            // Unconnected is waited out just like connecting; other states end the open without
            // using up the timeout.
            if (s != KCS_CONNECTING && s != KCS_UNCONNECTED) {
                LOG_WARNING("(lvvdwg) stream %d/%d state %d", channel, stream, int(s));
                return Failed;
            }
            if (stop || monotonicMs() >= end)
                return Failed;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const KRetError e = device->enableMediaTransmit(channel, stream, true);
        if (e != KRET_OK && e != KRET_NOTHING_TO_DO) {
            LOG_WARNING("(lvvdwg) media switch %d/%d err %d", channel, stream, int(e));
            return Failed;
        }
        device->requestVideoIFrame(channel, stream);
        return Opened;
    }

    void close() override
    {
        if (!opened)
            return;
        // The media is switched off while the stream is still open, then the stream is closed.
        // Clearing opened makes a second call do nothing.
        device->enableMediaTransmit(channel, stream, false);
        device->closeStream(channel, stream);
        opened = false;
    }

protected:
    // A timeout on a stream that is still connected is not a loss; any other status makes the
    // reader open again.
    bool streamLost() override { return device->getStreamStatus(channel, stream) != KCS_CONNECTED; }

private:
    bool opened = false;
};

} // namespace

// Defined in RtspFrameSource.cpp, where its class is local to the file.
std::unique_ptr<FrameSource> makeRtspFrameSource(const QSharedPointer<KNetDevice> &device, size_t maxFrameBytes);

std::unique_ptr<FrameSource> makeFrameSource(int transport, const QSharedPointer<KNetDevice> &device, int channel,
                                             int stream, size_t maxFrameBytes)
{
    switch (transport) {
    case KTRANS_VUKP:
        return std::unique_ptr<FrameSource>(new VukpFrameSource(device, channel, stream));
    case KTRANS_PER_STREAM:
        return std::unique_ptr<FrameSource>(new PerStreamFrameSource(device, channel, stream));
    case KTRANS_RTSP:
        return makeRtspFrameSource(device, maxFrameBytes);
    default:
        // The reader takes null as a failed open and tries again after its usual pause.
        return nullptr;
    }
}

} // namespace melvane
