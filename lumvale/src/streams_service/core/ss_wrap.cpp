/*
 * Routes calls on a transport handle to one of two function tables, picked by the server type.
 * ss_wrap_socket_init fills the tables and then starts the transports, so it has to run before the
 * other calls can reach one. Nothing here locks the tables, and sservice_init fills them before it
 * starts the timer thread.
 */
#include "ss_wrap.h"

#include <string.h>

namespace {

// Zeroed at program start, so a call made before the tables are filled finds no slot and fails
// instead of jumping to a stray address.
streams_wrap_function warpfuntion[SS_WRAP_ENTRIES];

const streams_wrap_function *table_of(int servertype)
{
    // The service and client kinds of a transport share one table: 1 and 11 lead to entry 0, 3 and
    // 13 to entry 1. Another value gives null, which callers must test.
    switch (servertype) {
    case SS_SERVERTYPE_WS_SERVICE:
    case SS_SERVERTYPE_WS_CLIENT:
        return &warpfuntion[0];
    case SS_SERVERTYPE_UDP_SERVICE:
    case SS_SERVERTYPE_UDP_CLIENT:
        return &warpfuntion[1];
    default:
        return nullptr;
    }
}

} // namespace

// Each dispatcher: pick the table, forward unchanged, -1 without a slot.
#define SS_WRAP_FORWARD(slot, ...)                                                                                   \
    const streams_wrap_function *t = table_of(servertype);                                                           \
    if (!t || !t->slot)                                                                                              \
        return -1;                                                                                                   \
    return t->slot(__VA_ARGS__)

extern "C" {

int ss_wrap_getclientinfo(void *handle, int servertype, uint32_t *ip, uint16_t *port)
{
    SS_WRAP_FORWARD(getclientinfo, handle, ip, port);
}

int ss_wrap_getvideo_frameinfo(void *handle, int servertype, streams_service_run_client_channelinfo *array,
                               int capacity, int *count, uint8_t clearflag)
{
    SS_WRAP_FORWARD(getvideo_frameinfo, handle, array, capacity, count, clearflag);
}

int ss_wrap_getbuffer_info(void *handle, int servertype, uint32_t *budget, uint32_t *waitlen, uint8_t *jamflag)
{
    SS_WRAP_FORWARD(getbuffer_info, handle, budget, waitlen, jamflag);
}

int ss_wrap_sendframe(void *handle, int servertype, uint8_t channel, uint8_t streamtype, uint8_t frametype,
                      uint8_t **bufs, int *lens, int datatype)
{
    // For server type 13 this calls the sendframe slot of entry 1, with the server type itself
    // left out of the arguments.
    SS_WRAP_FORWARD(sendframe, handle, channel, streamtype, frametype, bufs, lens, datatype);
}

int ss_wrap_bind_extdata(void *handle, int servertype, void *value)
{
    SS_WRAP_FORWARD(bind_extdata, handle, value);
}

int ss_wrap_set_security_ssession(void *handle, int servertype, uint32_t *sessionid)
{
    SS_WRAP_FORWARD(set_security_ssession, handle, sessionid);
}

int ss_wrap_close_client(void *handle, int servertype)
{
    SS_WRAP_FORWARD(close_client, handle);
}

void *ss_wrap_create(int serverflag, void *conf, ss_events *evs)
{
    if (!conf)
        return nullptr;
    int servertype;
    // conf may point to either configuration type, so the bytes are copied out instead of casting
    // to one of them.
    memcpy(&servertype, conf, sizeof servertype); // first field of both configurations
    const streams_wrap_function *t = table_of(servertype);
    if (!t || !t->create)
        return nullptr;
    return t->create(serverflag, conf, evs);
}

int ss_wrap_delete(void *handle, int servertype)
{
    SS_WRAP_FORWARD(del, handle);
}

int ss_wrap_open_receive(void *handle, int servertype)
{
    SS_WRAP_FORWARD(open_receive, handle);
}

int ss_wrap_socket_init(void)
{
    // Clearing first means that a slot a transport leaves unfilled stays null, and its dispatcher
    // then answers -1.
    memset(warpfuntion, 0, sizeof warpfuntion);
    ws_socket_get_funtion(&warpfuntion[0]);
    udp_service_socket_get_funtion(&warpfuntion[1]);
    for (auto &t : warpfuntion)
        if (t.init)
            t.init();
    return 0;
}

int ss_wrap_uninit(void)
{
    // The slots are not cleared here, and sservice_destroy still runs a sweep after this that
    // closes connections through them.
    for (auto &t : warpfuntion)
        if (t.destroy)
            t.destroy();
    return 0;
}

} // extern "C"
