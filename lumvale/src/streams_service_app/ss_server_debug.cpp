// The services' part of the answer to a debug query, and that answer to a
// peer that asks.
#include <cjson/cJSON.h>
#include <string.h>

#include <vector>

#include "lumv_log.h"
#include "ss_control_debug.h"
#include "ss_server_internal.h"
#include "ss_server_pick.h"
#include "sservice.h"

namespace {

// The object passes to the array it is added to, which then frees it together with the rest of the
// report.
cJSON *channel_json(const streams_service_run_client_channelinfo &c)
{
    cJSON *o = cJSON_CreateObject();
    cJSON_AddNumberToObject(o, "channel", c.channel);
    cJSON_AddNumberToObject(o, "streamtype", c.streamtype);
    cJSON_AddNumberToObject(o, "invideoframecounts", c.invideoframecounts);
    cJSON_AddNumberToObject(o, "lostvideoframecounts", c.lostvideoframecounts);
    cJSON_AddNumberToObject(o, "inallvideoframecounts", c.inallvideoframecounts);
    cJSON_AddNumberToObject(o, "lostallvideoframecounts", c.lostallvideoframecounts);
    return o;
}

cJSON *peer_json(const streams_service_run_clientinfo &ci)
{
    cJSON *o = cJSON_CreateObject();
    cJSON_AddNumberToObject(o, "servertype", ci.servertype);
    cJSON_AddNumberToObject(o, "roletype", ci.roletype);
    cJSON_AddNumberToObject(o, "logintimestamp", ci.logintimestamp);
    cJSON_AddNumberToObject(o, "ip", ci.ip);
    cJSON_AddNumberToObject(o, "port", ci.port);
    // Needs a terminated string, which fill_peer ensures by zeroing the last byte of the field.
    cJSON_AddStringToObject(o, "deviceid", ci.deviceid);
    cJSON_AddNumberToObject(o, "streambufflen", ci.streambufflen);
    cJSON_AddNumberToObject(o, "waitsnddatalen", ci.waitsnddatalen);
    cJSON_AddNumberToObject(o, "trafficjamflag", ci.trafficjamflag);
    cJSON_AddNumberToObject(o, "channelcounts", ci.channelcounts);
    cJSON *list = cJSON_AddArrayToObject(o, "clientchannellist");
    // Stops at the array's size even if the count is larger, and is skipped when the list could
    // not be allocated.
    for (int i = 0; list && i < ci.channelcounts && i < SS_RUN_CHANNELINFO_MAX; ++i)
        cJSON_AddItemToArray(list, channel_json(ci.channelinfo[i]));
    return o;
}

} // namespace

extern "C" {

// Returns a cJSON array that the caller takes over, or NULL when it cannot be created. Each live
// service adds one object, built from a report buffer that is reused for the next service.
void *ss_server_debug_service_info(void)
{
    cJSON *arr = cJSON_CreateArray();
    if (!arr)
        return nullptr;
    // The report is large (128 peers); kept off the stack.
    std::vector<streams_service_run_info> info(1);
    for (uint32_t id : ss_srv_pick([](tree_node *n) { return ss_srv_live(n, SS_SRV_NODE_SERVICE); })) {
        // Type 0 looks the service up by handle. One that has gone since its id was picked returns
        // nonzero and is left out of the answer.
        if (sservice_getserviceinfo(ss_srv_handle(id), 0, &info[0]) != 0)
            continue;
        cJSON *s = cJSON_CreateObject();
        cJSON_AddNumberToObject(s, "servertype", info[0].servertype);
        cJSON_AddNumberToObject(s, "createtimestamp", info[0].createtimestamp);
        cJSON_AddNumberToObject(s, "connectcounts", info[0].connectcounts);
        cJSON *list = cJSON_AddArrayToObject(s, "service_info_list");
        // No second bound is needed: sservice_getserviceinfo stops at SS_SERVICE_RUN_CLIENTS_MAX,
        // so connectcounts never exceeds the entries it filled.
        for (int i = 0; list && i < info[0].connectcounts; ++i)
            cJSON_AddItemToArray(list, peer_json(info[0].clientinfo[i]));
        cJSON_AddItemToArray(arr, s);
    }
    return arr;
}

// A query without a timestamp gets no answer; otherwise its own timestamp goes into the reply,
// next to the version, the memory figures and the service list.
void ss_srv_deal_debuginfo(tree_node *peer, const ss_ctrl_msg *msg)
{
    if (!msg->hastimestamp)
        return;
    streams_service_memory_info mem;
    memset(&mem, 0, sizeof mem);
    sservice_get_smemoryinfo(&mem);
    char ver[SSERVICE_VERSION_TEXT_SIZE];
    char *text = ss_ctrl_build_set_debuginfo_info(msg->timestamp, sservice_get_version(ver), &mem,
                                                  ss_server_debug_service_info());
    if (!text)
        return;
    // strlen leaves out the NUL, which has to be part of the length given to ss_srv_send_cmd.
    ss_srv_send_cmd(peer, text, (int)strlen(text) + 1);
    ss_ctrl_text_free(text);
}

} // extern "C"
