#pragma once
// What a video widget and its reading thread share. The thread outlives a
// stopped or deleted widget while it closes the stream; it reaches the
// widget only under the lock and only while widget is set.
#include <QImage>
#include <QSize>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class AbstractVideoWidget;

namespace melvane {

struct VideoShared
{
    std::mutex lock;
    std::condition_variable wake;
    AbstractVideoWidget *widget = nullptr; // cleared when the widget goes
    QImage picture;                        // the newest picture, already at its shown size
    uint64_t picturePts = 0;
    QSize widgetSize;
    int scaleMode = 1;
    int scaleQuality = 1;
    int stream = 0;  // set by the play start
    bool play = false;
    bool quit = false;

    // Set while the thread must leave what it is doing (no play, or quit).
    std::atomic<bool> halt{true};
    std::atomic<bool> updatePending{false};
    std::atomic<uint64_t> playStartMs{0};
    std::atomic<uint64_t> firstPictureMs{0};
    std::atomic<uint64_t> lastFrameMs{0};
    std::atomic<bool> exceedMax{false};
    std::atomic<uint64_t> pictures{0};
    std::atomic<uint64_t> drops{0};
};

} // namespace melvane
