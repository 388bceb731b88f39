/*
 * Runs one thread per started reader, which turns a camera stream into pictures for a widget. The
 * thread waits for a play, takes the stream's hold, opens a source, and reads and decodes until a
 * halt or a loss; then it closes the source and starts the round again. Settings and results pass
 * through VideoShared: its lock guards the plain fields and the widget pointer, while the atomics
 * carry stops and counters. The widget is reached only by queued calls made under that lock. The
 * thread is counted in before it starts and counted out after its Reader is destroyed.
 */
#include "StreamReader.h"

#include "AbstractVideoWidget.h"
#include "DropLog.h"
#include "FrameSource.h"
#include "Logger.h"
#include "MelvaneRuntime.h"
#include "VideoDecoder.h"
#include "VideoShared.h"

#include <QMetaObject>

#include <thread>

LOGGING_CATEGORY("melv")

namespace melvane {

namespace {

// Reads wait this long at most, so a stop is seen soon.
constexpr int kReadSliceMs = 200;
// Pause before opening again after a failed open or a lost stream.
constexpr int kRetryMs = 500;
// A camera at its viewer limit is asked again less often.
constexpr int kViewerLimitRetryMs = 3000;

class Reader
{
public:
    Reader(const std::shared_ptr<VideoShared> &shared, const QSharedPointer<KNetDevice> &device, int transport,
           int channel, const VideoPara &para)
        : shared(shared), device(device), transport(transport), channel(channel), para(para),
          drops(transport == KTRANS_RTSP ? "rtsp" : "live")
    {
    }

    // Each round asks for the stream number afresh, so a new play may choose another stream. A
    // play ended by a halt goes back to waiting without a pause; only a failed or lost one is
    // delayed.
    void run()
    {
        if (para.decoder != QLatin1String("none") && !para.decoder.isEmpty())
            LOG_INFO("(lvvdwg) decoder %s not on this platform, decoding in software", qUtf8Printable(para.decoder));
        int stream = 0;
        while (waitForPlay(stream)) {
            // Lives for one round and is declared outside play(), so it is let go only after
            // play() has closed the source.
            StreamHold hold(device.data(), channel, stream);
            // False means a halt came during the wait; waitForPlay then decides between waiting on
            // and leaving.
            if (!hold.acquire(shared->halt))
                continue;
            bool exceeded = false;
            if (!play(stream, exceeded))
                pause(exceeded ? kViewerLimitRetryMs : kRetryMs);
        }
    }

private:
    // False once the widget quits or the library goes down.
    bool waitForPlay(int &stream)
    {
        std::unique_lock<std::mutex> g(shared->lock);
        for (;;) {
            if (shared->quit || !running())
                return false;
            if (shared->play) {
                stream = shared->stream;
                return true;
            }
            // The wait is cut into slices because running() is not part of the shared state: its
            // change is noticed after 200 ms at the latest, even without a wake.
            shared->wake.wait_for(g, std::chrono::milliseconds(kReadSliceMs));
        }
    }

    void pause(int ms)
    {
        std::unique_lock<std::mutex> g(shared->lock);
        // The predicate keeps a stray wake from shortening the pause, and a halt set beforehand
        // ends it at once.
        shared->wake.wait_for(g, std::chrono::milliseconds(ms), [this] { return shared->halt.load(); });
    }

    bool halted() const { return shared->halt || !running(); }

    // One opening of the stream; false when it should be tried again later.
    bool play(int stream, bool &exceeded)
    {
        // A negative bound becomes 0 instead of a huge size_t; with 0 the decoder drops every
        // frame that has data.
        std::unique_ptr<FrameSource> source =
            makeFrameSource(transport, device, channel, stream, size_t(qMax(0, para.maxFrameBytes)));
        if (!source)
            return false;
        const FrameSource::OpenResult opened = source->open(para.openTimeoutMs, shared->halt);
        if (opened != FrameSource::Opened) {
            // Needed after a failed open too, since the per-stream source may already have its
            // connection.
            source->close();
            if (opened == FrameSource::ExceedMax) {
                exceeded = true;
                LOG_WARNING("(lvvdwg) channel %d stream %d: the camera's viewer limit is reached", channel, stream);
                // Stored before the call is queued, so the flag is up by the time the slot can
                // run.
                shared->exceedMax = true;
                notifyWidget("onConnExceedMax");
            }
            return false;
        }
        // Made anew for each opening, so no reference pictures carry over from the previous
        // connection and decoding begins at a key frame.
        VideoDecoder decoder(size_t(qMax(0, para.maxFrameBytes)), 0);
        if (source->codecParameters() && !decoder.openFrom(source->codecParameters())) {
            LOG_WARNING("(lvvdwg) no decoder for the stream's codec");
            source->close();
            return false;
        }
        bool lost = false;
        // A halt leaves lost false, so play() returns true and run() does not pause.
        while (!halted()) {
            EncodedFrame frame;
            const FrameSource::ReadResult r = source->read(frame, kReadSliceMs);
            if (r == FrameSource::Lost) {
                lost = true;
                break;
            }
            if (r != FrameSource::Frame)
                continue;
            const uint64_t now = monotonicMs();
            // Stamped before decoding: a frame that is dropped still shows that the stream
            // delivers.
            shared->lastFrameMs = now;
            decodeOne(decoder, frame, now);
        }
        source->close();
        return !lost;
    }

    void decodeOne(VideoDecoder &decoder, const EncodedFrame &frame, uint64_t now)
    {
        QSize size;
        int mode, quality;
        {
            // The settings are copied so that decoding and scaling run without the lock and don't
            // hold up the widget. A resize takes effect with the next frame.
            std::lock_guard<std::mutex> g(shared->lock);
            size = shared->widgetSize;
            mode = shared->scaleMode;
            quality = shared->scaleQuality;
        }
        QImage picture;
        DropReason why;
        const VideoDecoder::Result r = decoder.decode(frame, size, mode, quality, picture, why);
        if (r == VideoDecoder::Dropped) {
            ++shared->drops;
            drops.dropped(why, now);
            return;
        }
        if (r != VideoDecoder::Picture)
            return;
        std::lock_guard<std::mutex> g(shared->lock);
        // Tested again under the lock because the halt may have come while the frame was being
        // decoded.
        if (shared->halt)
            return; // a stopped play shows nothing more
        shared->picture = picture;
        shared->picturePts = frame.pts;
        ++shared->pictures;
        // Zero stands for no picture yet, so only the first one is stamped.
        if (shared->firstPictureMs == 0)
            shared->firstPictureMs = now;
        // At most one call is queued at a time: while updatePending is set, newer pictures just
        // replace the stored one. A missing widget is tested first and leaves the flag alone.
        if (shared->widget && !shared->updatePending.exchange(true))
            QMetaObject::invokeMethod(shared->widget, "onPictureReady", Qt::QueuedConnection);
    }

    void notifyWidget(const char *slot)
    {
        // Held across both the test and the call, so the widget can't be cleared in between.
        std::lock_guard<std::mutex> g(shared->lock);
        if (shared->widget)
            QMetaObject::invokeMethod(shared->widget, slot, Qt::QueuedConnection);
    }

    std::shared_ptr<VideoShared> shared;
    QSharedPointer<KNetDevice> device;
    int transport;
    int channel;
    VideoPara para;
    DropLog drops;
};

} // namespace

bool startReader(const std::shared_ptr<VideoShared> &shared, const QSharedPointer<KNetDevice> &device, int transport,
                 int channel, const VideoPara &para)
{
    // Counted here and not in the thread, so that waitNoReaders can't miss a thread that has been
    // created but not yet run.
    readerBegan();
    try {
        auto reader = std::make_unique<Reader>(shared, device, transport, channel, para);
        // The thread owns the Reader alone; the lambda is mutable so that it can destroy it before
        // counting out.
        std::thread thread([reader = std::move(reader)]() mutable {
            reader->run();
            // The device and the widget's state go before the count: the
            // library's release may follow at once.
            reader.reset();
            readerEnded();
        });
        pthread_setname_np(thread.native_handle(), kReaderThreadName);
        adoptReader(std::move(thread));
    } catch (const std::system_error &) {
        // No thread will run to count itself out, so the count is taken back here.
        readerEnded();
        LOG_ERROR("(lvvdwg) no thread for the reader");
        return false;
    }
    return true;
}

} // namespace melvane
