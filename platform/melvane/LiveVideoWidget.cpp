/*
 * Controls a stream reader from the widget's side. init checks and stores the camera binding,
 * start hands the shared record to a reader, and playStart and playStop steer it through flags set
 * under the record's lock, each followed by a wake-up. start fails without init, and playStart
 * fails without start. The time-out queries work from times kept in the same record, and
 * MelvaneTestSwitch can force several of the results.
 */
#include "LiveVideoWidget.h"

#include "Logger.h"
#include "MelvaneRuntime.h"
#include "MelvaneTestSwitch.h"
#include "StreamReader.h"
#include "VideoShared.h"

#include <QMetaObject>

LOGGING_CATEGORY("melv")

LiveVideoWidget::LiveVideoWidget(KTransportProtocol transport, QWidget *parent)
    : AbstractVideoWidget(parent), transport(transport)
{
}

// Runs while the base class still holds the shared record. The picture is not cleared, as a
// repaint would be pointless now.
LiveVideoWidget::~LiveVideoWidget() { stop(false); }

bool LiveVideoWidget::init(const QSharedPointer<KNetDevice> &dev, int ch, int mask)
{
    if (MelvaneTestSwitch::current().failInit)
        return false;
    // The binding must not change under a reader that was started with the old one.
    if (running) {
        LOG_WARNING("(lvvdwg) init while running");
        return false;
    }
    if (!dev || ch < 0 || ch >= dev->getChannelCount() || mask <= 0) {
        LOG_WARNING("(lvvdwg) init: device %s, channel %d, stream mask %d", dev ? "set" : "null", ch, mask);
        return false;
    }
    if (transport != KTRANS_VUKP && transport != KTRANS_PER_STREAM && transport != KTRANS_RTSP) {
        LOG_WARNING("(lvvdwg) init: stream transport %d", int(transport));
        return false;
    }
    device = dev;
    channel = ch;
    streamMask = mask;
    bound = true;
    return true;
}

bool LiveVideoWidget::start()
{
    const MelvaneTestSwitch sw = MelvaneTestSwitch::current();
    // Queued, so the notices arrive from the event loop after start has returned, even when start
    // fails below.
    for (int i = 0; i < sw.connExceedMaxNotices; ++i)
        QMetaObject::invokeMethod(this, "onConnExceedMax", Qt::QueuedConnection);
    if (sw.failStart)
        return false;
    if (!bound || running)
        return false;
    if (!melvane::running()) {
        LOG_WARNING("(lvvdwg) start: the media library is not initialised");
        return false;
    }
    {
        // An earlier stop left quit set, so it is reset before the new reader gets the record. The
        // binding outlives stop, so start can follow again without init.
        std::lock_guard<std::mutex> g(shared->lock);
        shared->widgetSize = size();
        shared->quit = false;
        shared->play = false;
    }
    if (!melvane::startReader(shared, device, int(transport), channel, videoPara))
        return false;
    running = true;
    return true;
}

bool LiveVideoWidget::playStart(int stream)
{
    // Bit n of the mask stands for stream n: mask 5 allows streams 0 and 2 and refuses 1. The
    // limit of 30 keeps the shift within a signed int.
    if (!running || stream < 0 || stream > 30 || !(streamMask & (1 << stream))) {
        LOG_WARNING("(lvvdwg) play start: stream %d, mask %d, %s", stream, streamMask, running ? "running" : "not running");
        return false;
    }
    {
        std::lock_guard<std::mutex> g(shared->lock);
        shared->stream = stream;
        shared->play = true;
        // The times of an earlier play are wiped so that the time-out queries measure this one
        // alone.
        shared->firstPictureMs = 0;
        shared->lastFrameMs = 0;
        shared->exceedMax = false;
        shared->playStartMs = melvane::monotonicMs();
        shared->halt = false;
    }
    shared->wake.notify_all();
    return true;
}

void LiveVideoWidget::playStop(bool clear)
{
    {
        std::lock_guard<std::mutex> g(shared->lock);
        shared->play = false;
        shared->halt = true;
        // Zero in these two makes both time-out queries answer false while nothing is meant to
        // play.
        shared->playStartMs = 0;
        shared->firstPictureMs = 0;
    }
    shared->wake.notify_all();
    if (clear)
        clearPicture();
}

void LiveVideoWidget::stop(bool clear)
{
    // Playing is halted first, then the reader is told to quit. Nothing here waits for it; the
    // shared record lets it finish on its own.
    playStop(clear);
    {
        std::lock_guard<std::mutex> g(shared->lock);
        shared->quit = true;
    }
    shared->wake.notify_all();
    running = false;
}

void LiveVideoWidget::clearPicture()
{
    {
        std::lock_guard<std::mutex> g(shared->lock);
        shared->picture = QImage();
    }
    update();
}

bool LiveVideoWidget::isOpenStreamTimeout() const
{
    if (MelvaneTestSwitch::current().streamFlags)
        return true;
    // Playing from 10000 ms with an open time-out of 5000 gives true from 15000 on if no picture
    // has come. A negative time-out counts as 0 instead of turning into a huge unsigned number.
    const uint64_t started = shared->playStartMs;
    return started != 0 && shared->firstPictureMs == 0 &&
           melvane::monotonicMs() - started >= uint64_t(qMax(0, videoPara.openTimeoutMs));
}

bool LiveVideoWidget::isStreamExceedMax() const
{
    return MelvaneTestSwitch::current().streamFlags || shared->exceedMax;
}

bool LiveVideoWidget::isReadStreamTimeout() const
{
    if (MelvaneTestSwitch::current().streamFlags)
        return true;
    // Read once and before the clock: a frame arriving in between could otherwise be newer than
    // the time it is subtracted from, and the unsigned difference would wrap to a huge age.
    const uint64_t last = shared->lastFrameMs;
    return shared->firstPictureMs != 0 && last != 0 &&
           melvane::monotonicMs() - last >= uint64_t(qMax(0, videoPara.readTimeoutMs));
}
