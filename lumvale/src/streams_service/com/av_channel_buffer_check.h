#pragma once
// Send congestion check of one connection: decides per frame whether audio and
// video may still be queued, and counts offered and refused video frames per
// (channel, stream type). Command frames always pass. No lock of its own: the
// owning KCP session serialises every call.
#include <stdint.h>

#include "ssystem_list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Frame types of the stream service. */
typedef enum _ss_av_frame_type_e {
    SS_AV_FRAME_TYPE_I = 1,
    SS_AV_FRAME_TYPE_P = 2,
    SS_AV_FRAME_TYPE_B = 3,
    SS_AV_FRAME_TYPE_A = 4,
    SS_AV_FRAME_TYPE_UA = 5,
    SS_CMD_TYPE = 6
} ss_av_frame_type_e;

/* Refusals in a row that are logged before the check falls silent. */
#define AV_CHANNEL_CHECK_PRINT_LIMIT 3

/* The test: 1 send; anything else refuses. printflag asks it to log why. */
typedef int (*av_trafficjam_check_fn)(void *puserdata, int datalen, int printflag);

typedef struct av_channel_buffer_info {
    int channel;
    int streamtype;
    uint32_t inallvideoframecounts;   /* offered since creation */
    uint32_t lostallvideoframecounts; /* refused since creation */
    uint32_t invideoframecounts;      /* offered in the last completed period */
    uint32_t lostvideoframecounts;    /* refused in the last completed period */
    uint32_t curinvideoframecounts;   /* current period */
    uint32_t curlostvideoframecounts;
} av_channel_buffer_info;

typedef struct av_channel_buffer_check_info {
    void *puserdata;
    av_trafficjam_check_fn ptrafficjam_check;
    list_node *pav_channellist; /* of av_channel_buffer_info, creation order */
    uint8_t noprintflag;        /* the previous frame was refused */
    int printcounts;            /* refusals in a row */
} av_channel_buffer_check_info;

/* Counters of one (channel, stream type) as the stream service reports them. */
typedef struct streams_service_run_client_channelinfo {
    uint8_t channel;
    uint8_t streamtype;
    uint32_t inallvideoframecounts;
    uint32_t lostallvideoframecounts;
    uint32_t invideoframecounts;
    uint32_t lostvideoframecounts;
} streams_service_run_client_channelinfo;

/* NULL for NULL arguments or no memory. */
av_channel_buffer_check_info *av_channel_buffer_check_create(void *user, av_trafficjam_check_fn test);
/* Frees the counter records, their list and the check; 0. */
int av_channel_buffer_check_delete(av_channel_buffer_check_info *check);
/* 1 send; -1 NULL check; -2/-3 no memory for a counter record; -5 refused by
   the test; -6 no test. */
int av_channel_buffer_check_in(av_channel_buffer_check_info *check, int channel, int streamtype, int frametype,
                               int datalen);
/* Counts a video frame that passed the check but could not be queued; 0. */
int av_channel_buffer_check_in_lose(av_channel_buffer_check_info *check, int channel, int streamtype, int frametype);
/* Copies up to `capacity` records into `array` (may be NULL) and stores the
   number written in *count; with clearflag every record's current period is
   latched into its period counters and restarts at 0. 0, -1 for NULL. */
int av_channel_buffer_check_get_videoframerare_info(av_channel_buffer_check_info *check,
                                                    streams_service_run_client_channelinfo *array, int capacity,
                                                    int *count, int clearflag);

#ifdef __cplusplus
}
#endif
