#pragma once
// One stream's decoder: encoded camera frames in, pictures out, scaled to the
// size the widget shows them at. Frames are outside input: a frame above the
// size bound, a codec it does not know, a frame the decoder refuses and a
// picture above 8192 x 8192 are dropped with their reason, and after a drop
// it waits for the next key frame, where the picture returns.
#include <QImage>
#include <QSize>

#include <cstddef>
#include <cstdint>

struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace melvane {

constexpr int kMaxPictureSide = 8192;

// Codec numbers of the camera frames: 1 H.264, 2 H.265.
enum FrameCodec { FrameCodecH264 = 1, FrameCodecH265 = 2 };

struct EncodedFrame
{
    const uint8_t *data = nullptr;
    size_t size = 0;
    int codec = FrameCodecH264;
    bool key = false;
    uint64_t pts = 0;
};

enum class DropReason {
    None,
    TooLarge,
    UnknownCodec,
    DecoderUnavailable,
    DecoderError,
    PictureTooLarge,
    WaitingForKeyFrame,
};
const char *dropReasonText(DropReason why);

// The size a picture is shown at inside a widget of the given size:
// 0 its own size, 1 and 2 fitted keeping its aspect ratio.
QSize shownSize(QSize picture, QSize widget, int scaleMode);

class VideoDecoder
{
public:
    enum Result { Picture, NoPicture, Dropped };

    // threads 1 decodes on the calling thread only; 0 lets the decoder choose.
    VideoDecoder(size_t maxFrameBytes, int threads);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder &) = delete;
    VideoDecoder &operator=(const VideoDecoder &) = delete;

    // A stream whose codec and set-up come with it (RTSP): frames then carry
    // no codec number of their own.
    bool openFrom(const AVCodecParameters *params);

    // Decodes one frame; a picture is scaled into out at shownSize(widget, mode).
    Result decode(const EncodedFrame &frame, QSize widget, int scaleMode, int quality, QImage &out,
                  DropReason &why);
    // Forgets the decoder state; the next picture comes from a key frame.
    void reset();

private:
    bool openCodec(int codecId, const AVCodecParameters *params);
    void closeCodec();
    Result drop(DropReason reason, DropReason &why);
    bool convert(const AVFrame *picture, QSize widget, int scaleMode, int quality, QImage &out);

    size_t maxFrameBytes;
    int threads;
    AVCodecContext *context = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *picture = nullptr;
    SwsContext *scaler = nullptr;
    int openCodecNumber = 0; // the frame codec number the context was made for, -1 from parameters
    bool waitKey = true;
};

} // namespace melvane
