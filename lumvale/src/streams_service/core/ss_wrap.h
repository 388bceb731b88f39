#pragma once
// Transport function tables: the stream service reaches a transport only
// through these slots, chosen by the connection's server type (1 and 11
// WebSocket, 3 and 13 UDP). Handles are the transports' own node ids.
#include <stdint.h>

#include "ss_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*ss_wrap_getclientinfo_t)(void *handle, uint32_t *ip, uint16_t *port);
typedef int (*ss_wrap_getvideo_frameinfo_t)(void *handle, streams_service_run_client_channelinfo *array,
                                            int capacity, int *count, uint8_t clearflag);
typedef int (*ss_wrap_getbuffer_info_t)(void *handle, uint32_t *budget, uint32_t *waitlen, uint8_t *jamflag);
typedef int (*ss_wrap_sendframe_t)(void *handle, uint8_t channel, uint8_t streamtype, uint8_t frametype,
                                   uint8_t **bufs, int *lens, int datatype);
typedef int (*ss_wrap_bind_extdata_t)(void *handle, void *value);
typedef int (*ss_wrap_set_security_ssession_t)(void *handle, uint32_t *sessionid);
typedef int (*ss_wrap_close_client_t)(void *handle);
typedef int (*ss_wrap_init_t)(void);
typedef void *(*ss_wrap_create_t)(int serverflag, void *conf, ss_events *evs);
typedef int (*ss_wrap_delete_t)(void *handle);
typedef int (*ss_wrap_destroy_t)(void);
typedef int (*ss_wrap_open_receive_t)(void *handle);

/* Number of buffers a sendframe slot takes. */
#define SS_WRAP_BUFS 4

typedef struct streams_wrap_function {
    ss_wrap_getclientinfo_t getclientinfo;
    ss_wrap_getvideo_frameinfo_t getvideo_frameinfo;
    ss_wrap_getbuffer_info_t getbuffer_info;
    ss_wrap_sendframe_t sendframe;
    ss_wrap_bind_extdata_t bind_extdata;
    ss_wrap_set_security_ssession_t set_security_ssession;
    ss_wrap_close_client_t close_client;
    ss_wrap_init_t init;
    ss_wrap_create_t create;
    ss_wrap_delete_t del;
    ss_wrap_destroy_t destroy;
    /* A server's peer logged in: its transport lifts the receive limits it
       keeps for peers that have not. */
    ss_wrap_open_receive_t open_receive;
} streams_wrap_function;

/* Entry 0 WebSocket, entry 1 UDP. */
#define SS_WRAP_ENTRIES 2

/* Each transport fills the table it is given; 0. */
int ws_socket_get_funtion(streams_wrap_function *table);
int udp_service_socket_get_funtion(streams_wrap_function *table);

int ss_wrap_getclientinfo(void *handle, int servertype, uint32_t *ip, uint16_t *port);
int ss_wrap_getvideo_frameinfo(void *handle, int servertype, streams_service_run_client_channelinfo *array,
                               int capacity, int *count, uint8_t clearflag);
int ss_wrap_getbuffer_info(void *handle, int servertype, uint32_t *budget, uint32_t *waitlen, uint8_t *jamflag);
int ss_wrap_sendframe(void *handle, int servertype, uint8_t channel, uint8_t streamtype, uint8_t frametype,
                      uint8_t **bufs, int *lens, int datatype);
int ss_wrap_bind_extdata(void *handle, int servertype, void *value);
int ss_wrap_set_security_ssession(void *handle, int servertype, uint32_t *sessionid);
int ss_wrap_close_client(void *handle, int servertype);
/* The server type is read from the configuration's first field. */
void *ss_wrap_create(int serverflag, void *conf, ss_events *evs);
int ss_wrap_delete(void *handle, int servertype);
int ss_wrap_open_receive(void *handle, int servertype);
/* Fills both tables and starts both transports (results not used); 0. */
int ss_wrap_socket_init(void);
/* Stops every transport that has a destroy slot, WebSocket first; 0. */
int ss_wrap_uninit(void);

#ifdef __cplusplus
}
#endif
