/*
 * Turns encoded frames into RGB images at the size the widget shows. Each frame passes the size
 * bound, the choice of codec and the key-frame gate, is copied into a padded packet and sent to
 * libavcodec; the pictures that come out are checked and scaled by convert. Most failures go
 * through drop, which flushes the codec and closes the gate until the next key frame. A decoder
 * works either by the codec number of each frame or, after openFrom, by the stream's parameters.
 * It has no lock, so calls must not overlap.
 */
#include "VideoDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace melvane {

const char *dropReasonText(DropReason why)
{
    switch (why) {
    case DropReason::TooLarge:
        return "frame too large";
    case DropReason::UnknownCodec:
        return "unknown codec";
    case DropReason::DecoderUnavailable:
        return "no decoder";
    case DropReason::DecoderError:
        return "decoder error";
    case DropReason::PictureTooLarge:
        return "picture too large";
    case DropReason::WaitingForKeyFrame:
        return "waiting for a key frame";
    case DropReason::None:
        break;
    }
    return "none";
}

// A 1920 x 1080 picture in an 800 x 800 widget gives 800 x 450. A very flat one, 4000 x 10 in 100
// x 100, would round to a height of 0 and is raised to 100 x 1.
QSize shownSize(QSize picture, QSize widget, int scaleMode)
{
    if (picture.isEmpty())
        return QSize();
    if (widget.isEmpty() || scaleMode == 0)
        return picture;
    const QSize s = picture.scaled(widget, Qt::KeepAspectRatio);
    return s.boundedTo(QSize(kMaxPictureSide, kMaxPictureSide)).expandedTo(QSize(1, 1));
}

// The packet and the picture are allocated once and reused for each frame; the codec is opened
// later, when its kind is known.
VideoDecoder::VideoDecoder(size_t maxFrameBytes, int threads)
    : maxFrameBytes(maxFrameBytes), threads(threads), packet(av_packet_alloc()), picture(av_frame_alloc())
{
}

VideoDecoder::~VideoDecoder()
{
    closeCodec();
    av_packet_free(&packet);
    av_frame_free(&picture);
    sws_freeContext(scaler);
}

void VideoDecoder::closeCodec()
{
    avcodec_free_context(&context);
    // Zero is neither H.264 nor H.265, so the next frame of either kind opens a codec again.
    openCodecNumber = 0;
}

// Closes the old codec first, so after a failure there is no context and openCodecNumber is 0.
// Setting openCodecNumber and waitKey on success is left to the caller.
bool VideoDecoder::openCodec(int codecId, const AVCodecParameters *params)
{
    closeCodec();
    const AVCodec *codec = avcodec_find_decoder(AVCodecID(codecId));
    if (!codec)
        return false;
    context = avcodec_alloc_context3(codec);
    if (!context)
        return false;
    if (params && avcodec_parameters_to_context(context, params) < 0) {
        closeCodec();
        return false;
    }
    // The decoder refuses larger pictures before it allocates them.
    context->max_pixels = int64_t(kMaxPictureSide) * kMaxPictureSide;
    context->thread_count = threads;
    // Slice threads share the work within one picture and add no delay.
    context->thread_type = FF_THREAD_SLICE; // frame threads would hold pictures back
    context->flags2 |= AV_CODEC_FLAG2_FAST;
    if (avcodec_open2(context, codec, nullptr) < 0) {
        closeCodec();
        return false;
    }
    return true;
}

bool VideoDecoder::openFrom(const AVCodecParameters *params)
{
    if (!params || !openCodec(params->codec_id, params))
        return false;
    // Makes decode skip the comparison with the frame's codec number, which such frames do not
    // fill in.
    openCodecNumber = -1;
    waitKey = true;
    return true;
}

// Keeps the codec open and only throws away its reference pictures, so a key frame can resume
// without a new set-up.
void VideoDecoder::reset()
{
    if (context)
        avcodec_flush_buffers(context);
    waitKey = true;
}

// Later frames may refer to the one dropped here, so showing them would give broken pictures; the
// reset holds them back.
VideoDecoder::Result VideoDecoder::drop(DropReason reason, DropReason &why)
{
    why = reason;
    reset();
    return Dropped;
}

VideoDecoder::Result VideoDecoder::decode(const EncodedFrame &frame, QSize widget, int scaleMode, int quality,
                                          QImage &out, DropReason &why)
{
    why = DropReason::None;
    // The second bound keeps the size plus padding within int, which av_new_packet takes, however
    // large maxFrameBytes is.
    if (frame.size > maxFrameBytes || frame.size > size_t(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
        return drop(DropReason::TooLarge, why);
    // Also handles a camera that changes codec in mid-stream: going from 1 to 2 replaces the H.264
    // context with an HEVC one and waits for a key frame.
    if (openCodecNumber != -1 && openCodecNumber != frame.codec) {
        int id;
        if (frame.codec == FrameCodecH264)
            id = AV_CODEC_ID_H264;
        else if (frame.codec == FrameCodecH265)
            id = AV_CODEC_ID_HEVC;
        else
            return drop(DropReason::UnknownCodec, why);
        if (!openCodec(id, nullptr))
            return drop(DropReason::DecoderUnavailable, why);
        openCodecNumber = frame.codec;
        waitKey = true;
    }
    // Reached when a frame carries number 0 before any codec is open: it equals openCodecNumber
    // and passes the block above.
    if (!context)
        return drop(DropReason::DecoderUnavailable, why);
    if (waitKey && !frame.key) {
        // Returns without drop(), as the gate is already closed and there is nothing to flush.
        why = DropReason::WaitingForKeyFrame;
        return Dropped;
    }
    waitKey = false;
    // An empty frame is not treated as an error and does not reach the codec.
    if (frame.size == 0)
        return NoPicture;
    // The decoder reads past the end by up to the padding, which must be zero.
    if (av_new_packet(packet, int(frame.size)) < 0)
        return drop(DropReason::TooLarge, why);
    memcpy(packet->data, frame.data, frame.size);
    // Clears the top bit so that the signed time stamp can't turn negative.
    packet->pts = int64_t(frame.pts & INT64_MAX);
    if (frame.key)
        packet->flags |= AV_PKT_FLAG_KEY;
    const int sent = avcodec_send_packet(context, packet);
    av_packet_unref(packet);
    if (sent < 0 && sent != AVERROR(EAGAIN))
        return drop(DropReason::DecoderError, why);
    Result result = NoPicture;
    // One packet may release several pictures or none, so the codec is read until it wants more
    // input. With several, the last one converted stays in out.
    for (;;) {
        const int got = avcodec_receive_frame(context, picture);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            break;
        if (got < 0)
            return drop(DropReason::DecoderError, why);
        // max_pixels bounds the area, not the sides: 16384 x 4096 has exactly as many pixels as
        // 8192 x 8192 but is refused here for its width.
        const bool fits = picture->width > 0 && picture->height > 0 && picture->width <= kMaxPictureSide &&
                          picture->height <= kMaxPictureSide;
        if (!fits) {
            av_frame_unref(picture);
            return drop(DropReason::PictureTooLarge, why);
        }
        // A picture the codec patched up after damage is not shown; it is dropped like a decoding
        // error.
        if ((picture->decode_error_flags || (picture->flags & AV_FRAME_FLAG_CORRUPT))) {
            av_frame_unref(picture);
            return drop(DropReason::DecoderError, why);
        }
        // A failed conversion only yields no picture. The codec's state is still good, so no key
        // frame is waited for.
        if (convert(picture, widget, scaleMode, quality, out))
            result = Picture;
        av_frame_unref(picture);
    }
    return result;
}

bool VideoDecoder::convert(const AVFrame *pic, QSize widget, int scaleMode, int quality, QImage &out)
{
    const QSize size = shownSize(QSize(pic->width, pic->height), widget, scaleMode);
    if (size.isEmpty())
        return false;
    const int flags = quality >= 3 ? SWS_BICUBIC : SWS_FAST_BILINEAR;
    // Reuses the scaler while sizes, format and flags stay the same and replaces it when one
    // changes, such as after a resize. BGRA is the byte order of Format_RGB32 on little-endian
    // machines.
    scaler = sws_getCachedContext(scaler, pic->width, pic->height, AVPixelFormat(pic->format), size.width(),
                                  size.height(), AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr);
    if (!scaler)
        return false;
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull())
        return false;
    uint8_t *dst[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    if (sws_scale(scaler, pic->data, pic->linesize, 0, pic->height, dst, dstStride) <= 0)
        return false;
    // Assigned only after the scaling succeeded, so a failure leaves the caller's image as it was.
    out = image;
    return true;
}

} // namespace melvane
