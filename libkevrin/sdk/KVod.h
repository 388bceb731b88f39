#pragma once
// Records of record queries, playback and download.
#include <stdint.h>
#include <QDateTime>
#include "KCodec.h"

struct VodQueryDay {
    uint32_t RequestId = 0; // chosen by the caller; keys the pending query
    QDateTime BeginTime;
    QDateTime EndTime;
    int32_t PageSize = 0;
};

// Sent as one number: Year * 100 + Month.
struct VodQueryMonth {
    uint32_t RequestId = 0;
    int32_t Year = 0;
    int32_t Month = 0;
};

// One recorded stretch, seconds since 1970-01-01 UTC.
struct VodFragment {
    int64_t BeginTime = 0;
    int64_t EndTime = 0;
};

struct VodStartPara {
    QDateTime BeginTime;
    QDateTime EndTime;
    QDateTime SeekTime;
};

struct VodDownloadPara {
    QDateTime BeginTime;
    QDateTime EndTime;
};

struct VodSdp {
    int32_t Channel = 0;
    bool HasVideo = false;
    bool HasAudio = false;
    int32_t FileID = 0;
    KVideoEncPara Video;
    KAudioEncPara Audio;
};
