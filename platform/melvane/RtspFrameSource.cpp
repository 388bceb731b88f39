// Frames of a camera reached by RTSP: the first address the camera's handle
// gives, read with libavformat over TCP. The address carries the login, so
// only its host part is ever logged.
#include "FrameSource.h"

#include "Logger.h"
#include "MelvaneRuntime.h"

#include <QUrl>

extern "C" {
#include <libavformat/avformat.h>
}

LOGGING_CATEGORY("melv")

namespace melvane {

namespace {

// A read that brings nothing for this long ends the stream.
constexpr uint64_t kReadStallMs = 10000;

// Leaves out the user info of the address. With host cam and port 8554 the result is cam:8554;
// without a port QUrl answers -1 and the host stands alone.
QString hostOf(const QString &url)
{
    const QUrl u(url);
    return u.host() + (u.port() >= 0 ? QStringLiteral(":%1").arg(u.port()) : QString());
}

QString errorText(int err)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof text);
    return QString::fromLatin1(text);
}

class RtspFrameSource : public FrameSource
{
public:
    RtspFrameSource(const QSharedPointer<KNetDevice> &device, size_t maxFrameBytes)
        : device(device), maxFrameBytes(maxFrameBytes), packet(av_packet_alloc())
    {
    }
    ~RtspFrameSource() override
    {
        close();
        av_packet_free(&packet);
    }

    OpenResult open(int timeoutMs, const std::atomic<bool> &stop) override
    {
        // The list is asked for at each open, so a retry uses the address the handle gives at that
        // time.
        const QStringList urls = device->getRtspUrls();
        if (urls.isEmpty()) {
            LOG_WARNING("(lvvdwg) camera has no rtsp address");
            return Failed;
        }
        QByteArray url = urls.first().toUtf8();
        const QString host = hostOf(urls.first());
        stopFlag = &stop;
        // Set before the open because interrupted() compares against it during the blocking call.
        // A negative timeout counts as 0, which makes the deadline due at once.
        deadlineMs = monotonicMs() + uint64_t(timeoutMs > 0 ? timeoutMs : 0);
        input = avformat_alloc_context();
        if (!input)
            return Failed;
        // The context is allocated by hand so that this callback is in place before
        // avformat_open_input starts to block; it is how a stop or the deadline gets through.
        input->interrupt_callback.callback = &RtspFrameSource::interrupted;
        input->interrupt_callback.opaque = this;
        AVDictionary *options = nullptr;
        av_dict_set(&options, "rtsp_transport", "tcp", 0);
        // libavformat takes this value in microseconds: 3000 ms becomes 3000000. The cast to
        // qint64 comes before the multiplication so that a large timeout can't overflow an int.
        av_dict_set(&options, "timeout", QByteArray::number(qint64(timeoutMs) * 1000).constData(), 0);
        const int r = avformat_open_input(&input, url.constData(), nullptr, &options);
        // The open leaves the options it did not use in the dictionary, so it is freed on success
        // and failure alike.
        av_dict_free(&options);
        url.fill('\0');
        if (r < 0) {
            LOG_WARNING("(lvvdwg) rtsp open %s failed: %s", qUtf8Printable(host), qUtf8Printable(errorText(r)));
            input = nullptr; // freed by the failed open
            return Failed;
        }
        videoIndex = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (videoIndex < 0) {
            LOG_WARNING("(lvvdwg) rtsp %s has no video", qUtf8Printable(host));
            close();
            return Failed;
        }
        return Opened;
    }

    // Ignores the caller's wait time: the call blocks until a packet comes, the stop flag is set
    // or kReadStallMs has passed. The frame points into packet, which the next read or close
    // unreferences, so it must be used up before then.
    ReadResult read(EncodedFrame &frame, int) override
    {
        if (!input)
            return Lost;
        av_packet_unref(packet);
        deadlineMs = monotonicMs() + kReadStallMs;
        const int r = av_read_frame(input, packet);
        if (r < 0)
            return Lost;
        // Packets of other streams, such as audio, are no loss; the caller just reads again.
        if (packet->stream_index != videoIndex)
            return Nothing;
        frame.data = packet->data;
        frame.size = size_t(packet->size);
        // The decoder was opened from codecParameters() and does not look at this number.
        frame.codec = 0;
        frame.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
        frame.pts = uint64_t(packet->pts);
        return Frame;
    }

    // Can be called repeatedly: avformat_close_input sets input to null, after which read answers
    // Lost.
    void close() override
    {
        av_packet_unref(packet);
        if (input)
            avformat_close_input(&input);
        videoIndex = -1;
    }

    const AVCodecParameters *codecParameters() const override
    {
        // Belongs to input, so the pointer is good only until close.
        return input && videoIndex >= 0 ? input->streams[videoIndex]->codecpar : nullptr;
    }

private:
    // libavformat polls this while it blocks, and 1 makes the running call fail. Open and read
    // each move the deadline first.
    static int interrupted(void *opaque)
    {
        auto *self = static_cast<RtspFrameSource *>(opaque);
        return (self->stopFlag && *self->stopFlag) || monotonicMs() >= self->deadlineMs ? 1 : 0;
    }

    QSharedPointer<KNetDevice> device;
    size_t maxFrameBytes;
    AVFormatContext *input = nullptr;
    AVPacket *packet;
    int videoIndex = -1;
    // Borrowed from the caller of open; it must outlive the reads and the close that follow.
    const std::atomic<bool> *stopFlag = nullptr;
    std::atomic<uint64_t> deadlineMs{0};
};

} // namespace

std::unique_ptr<FrameSource> makeRtspFrameSource(const QSharedPointer<KNetDevice> &device, size_t maxFrameBytes)
{
    return std::unique_ptr<FrameSource>(new RtspFrameSource(device, maxFrameBytes));
}

} // namespace melvane
