/*
 * Asks a caller-supplied traffic-jam test whether a frame may enter a buffer and keeps video frame
 * counts for each pair of channel and stream type. Records are created by the first
 * av_channel_buffer_check_in for a pair and live until the check is deleted. Each has three sets
 * of counters: the running period, the last closed period and the totals. Nothing here locks, so
 * calls on one check must not overlap.
 */
#include "av_channel_buffer_check.h"

#include <string.h>

#include "lumv_log.h"
#include "ssystem_mem.h"

namespace {

bool is_video(int frametype)
{
    return frametype >= SS_AV_FRAME_TYPE_I && frametype <= SS_AV_FRAME_TYPE_B;
}

av_channel_buffer_info *find_channel(av_channel_buffer_check_info *check, int channel, int streamtype)
{
    for (list_node *n = check->pav_channellist; n; n = n->next) {
        auto *info = static_cast<av_channel_buffer_info *>(n->data);
        if (info->channel == channel && info->streamtype == streamtype)
            return info;
    }
    return nullptr;
}

} // namespace

extern "C" {

av_channel_buffer_check_info *av_channel_buffer_check_create(void *user, av_trafficjam_check_fn test)
{
    if (!user || !test)
        return nullptr;
    auto *check = static_cast<av_channel_buffer_check_info *>(ssystem_malloc(sizeof(av_channel_buffer_check_info)));
    if (!check)
        return nullptr;
    memset(check, 0, sizeof(*check));
    check->puserdata = user;
    check->ptrafficjam_check = test;
    return check;
}

int av_channel_buffer_check_delete(av_channel_buffer_check_info *check)
{
    if (!check)
        return 0;
    // The records are reachable only through the nodes, so they are freed before the list is
    // destroyed.
    for (list_node *n = check->pav_channellist; n; n = n->next)
        ssystem_free(n->data);
    list_destroy(&check->pav_channellist);
    ssystem_free(check);
    return 0;
}

int av_channel_buffer_check_in(av_channel_buffer_check_info *check, int channel, int streamtype, int frametype,
                               int datalen)
{
    if (!check)
        return -1;
    av_channel_buffer_info *info = find_channel(check, channel, streamtype);
    if (!info) {
        info = static_cast<av_channel_buffer_info *>(ssystem_malloc(sizeof(av_channel_buffer_info)));
        if (!info) {
            LUMV_LOGE("streams_kcp_check_videochannel ssystem_malloc err\n");
            return -2;
        }
        memset(info, 0, sizeof(*info));
        info->channel = channel;
        info->streamtype = streamtype;
        // On an empty list the head is still null after this call, so the returned node is stored
        // as the head below; otherwise the record would be lost.
        list_node *n = list_insert_end(check->pav_channellist, info);
        if (!n) {
            LUMV_LOGE("check no mem can save frame  list_insert_end\n");
            ssystem_free(info);
            return -3;
        }
        if (!check->pav_channellist)
            check->pav_channellist = n;
    }
    // Commands skip the jam test and are not counted, though they have already created a record
    // for their pair.
    if (frametype == SS_CMD_TYPE)
        return 1;

    int answer;
    if (check->ptrafficjam_check) {
        // Failure number k in a row sees printcounts at k - 1, so with a limit of at least 1, that
        // many failures are printed and later ones stay silent until a pass resets both fields.
        // They are shared by all channels of the check.
        int printflag = (check->noprintflag == 0 || check->printcounts < AV_CHANNEL_CHECK_PRINT_LIMIT) ? 1 : 0;
        int r = check->ptrafficjam_check(check->puserdata, datalen, printflag);
        // Just the value 1 means room; any other result, including 0, refuses the frame with -5.
        if (r == 1) {
            check->noprintflag = 0;
            check->printcounts = 0;
            answer = 1;
        } else {
            check->printcounts++;
            check->noprintflag = 1;
            if (printflag)
                LUMV_LOGE("ptrafficjam_check ret = %d\n", r);
            answer = -5;
        }
    } else {
        LUMV_LOGE("ptrafficjam_check ptr err\n");
        answer = -6;
    }
    // Refused frames count as incoming too: ten video frames with two refused give 10 in and 2
    // lost.
    if (is_video(frametype)) {
        info->curinvideoframecounts++;
        info->inallvideoframecounts++;
        if (answer != 1) {
            info->curlostvideoframecounts++;
            info->lostallvideoframecounts++;
        }
    }
    return answer;
}

// Adds to the lost counters alone, for a frame dropped after it was let in. Calling it for a frame
// av_channel_buffer_check_in already refused would count that loss twice. An unknown pair is
// ignored and gets no record.
int av_channel_buffer_check_in_lose(av_channel_buffer_check_info *check, int channel, int streamtype, int frametype)
{
    if (!check || !is_video(frametype))
        return 0;
    av_channel_buffer_info *info = find_channel(check, channel, streamtype);
    if (info) {
        info->curlostvideoframecounts++;
        info->lostallvideoframecounts++;
    }
    return 0;
}

int av_channel_buffer_check_get_videoframerare_info(av_channel_buffer_check_info *check,
                                                    streams_service_run_client_channelinfo *array, int capacity,
                                                    int *count, int clearflag)
{
    if (!check)
        return -1;
    int written = 0;
    for (list_node *n = check->pav_channellist; n; n = n->next) {
        auto *info = static_cast<av_channel_buffer_info *>(n->data);
        // Records that find no room are left out of `array` and `count`, yet are still latched
        // below. A null array with `clearflag` set therefore just closes the period.
        if (array && written < capacity) {
            streams_service_run_client_channelinfo *out = &array[written++];
            out->channel = (uint8_t)info->channel;
            out->streamtype = (uint8_t)info->streamtype;
            out->inallvideoframecounts = info->inallvideoframecounts;
            out->lostallvideoframecounts = info->lostallvideoframecounts;
            out->invideoframecounts = info->invideoframecounts;
            out->lostvideoframecounts = info->lostvideoframecounts;
        }
        // Every record is latched, or the next period would carry two periods' counts.
        if (clearflag) {
            // Latching follows the copy, so a call reports the period closed before it: 30 frames
            // counted since the last latch appear in the next call's period figures, while the
            // totals already include them.
            info->invideoframecounts = info->curinvideoframecounts;
            info->lostvideoframecounts = info->curlostvideoframecounts;
            info->curinvideoframecounts = 0;
            info->curlostvideoframecounts = 0;
        }
    }
    if (count)
        *count = written;
    return 0;
}

} // extern "C"
