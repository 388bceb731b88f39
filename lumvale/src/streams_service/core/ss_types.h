#pragma once
// Records shared by the stream service and its transports: connection and
// service configurations and the owner's event table.
#include <stdint.h>

#include "av_channel_buffer_check.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Transport kinds (servertype). */
enum {
    SS_SERVERTYPE_WS_SERVICE = 1,
    SS_SERVERTYPE_UDP_SERVICE = 3,
    SS_SERVERTYPE_WS_CLIENT = 11,
    SS_SERVERTYPE_UDP_CLIENT = 13
};

/* Data type of a delivered message: binary. */
#define SS_MSG_TYPE_BINARY 2

typedef void (*ss_onopen_cb)(void *pservice, void *client, void *pusrdata);
typedef void (*ss_onconnect_cb)(void *pservice, void *client, void *pusrdata, int status, int roletype);
typedef int (*ss_onopenstream_cb)(void *pservice, void *client, void *pusrdata, uint8_t channel, uint8_t streamtype,
                                  int openflag);
typedef void (*ss_onclose_cb)(void *pservice, void *client, void *pusrdata);
typedef void (*ss_onmessage_cb)(void *pservice, void *client, void *pusrdata, uint8_t channel, const uint8_t *msg,
                                uint32_t size, int type);
typedef void (*ss_onmessage_ext_cb)(void *pservice, void *client, void *pusrdata, uint8_t channel,
                                    uint8_t streamtype, uint8_t frametype, const uint8_t *msg, uint32_t size,
                                    int type);
typedef int (*ss_oncheckauth_cb)(void *pservice, void *client, void *pusrdata, char *user, char *password,
                                 int roletype, uint8_t *loginadddata, int loginadddatalen);

/* The owner's events; any slot may be NULL. pservice is NULL for client
   connections, client is the connection handle. */
typedef struct ss_events {
    ss_onopen_cb onopen;
    ss_onconnect_cb onconnect;
    ss_onopenstream_cb onopenstream;
    ss_onclose_cb onclose;
    ss_onmessage_cb onmessage;
    ss_onmessage_ext_cb onmessage_ext;
    ss_oncheckauth_cb oncheckauth;
} ss_events;

/* One client connection. servertype must stay first (shared with
   streams_serviceconf so a transport can tell them apart). */
typedef struct streams_serverconf {
    int servertype;
    int roletype;
    uint32_t ip; /* first dotted number in the lowest byte */
    uint16_t port;
    uint8_t deviceid[64];
    char username[32];
    char password[128];
    uint8_t loginadddata[256];
    int loginadddatalen;
    void *puserdata;
    int connect_timeoutsec;
    int heartbeat_timeinterval;
    int heartbeat_timeoutcounts;
    int version; /* login version 1 or 2 */
    int lines_by_kind; /* opened for a login a host may cause per made-up camera (zd_log_latch_login_by_kind) */
} streams_serverconf;

/* One listening service. */
typedef struct streams_serviceconf {
    int servertype;
    int roletype;
    int max_connect_counts;
    int max_channel_counts;
    uint16_t port;
    uint8_t deviceid[64];
    uint8_t idkey[64];
    void *puserdata;
    uint8_t unencryptionflag;
} streams_serviceconf;

#define SS_RUN_CHANNELINFO_MAX 32

typedef struct streams_service_run_clientinfo {
    int roletype;
    int servertype;
    uint32_t logintimestamp;
    uint32_t ip;
    uint16_t port;
    char deviceid[64];
    uint32_t waitsnddatalen;
    uint8_t trafficjamflag;
    uint32_t streambufflen;
    int channelcounts;
    streams_service_run_client_channelinfo channelinfo[SS_RUN_CHANNELINFO_MAX];
} streams_service_run_clientinfo;

#ifdef __cplusplus
}
#endif
