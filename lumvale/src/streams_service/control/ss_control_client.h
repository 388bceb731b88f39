#pragma once
// The control layer of client connections on top of the stream service:
// login (versions 1 and 2), answers, heartbeats, time-outs and logout.
#include <stdint.h>

#include "ss_node.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Receives a peer's "set_debuginfo_info" answer (json: the parsed cJSON
   object, valid during the call). */
typedef void (*get_service_debug_cb_t)(void *puserdata, void *json);

/* Hands the control layer's hooks to the stream service: without them a
   connection never logs in. Call after sservice_init; again is harmless. 0. */
int ss_control_install(void);

/* Sends the connection's next login request ("prelogin" first for login
   version 2 or more until it was answered, else "login"). 0; -1 "client
   null" without a record; -2 the login could not be built (nothing sent; the
   login time-out ends the connection). */
int login_request(tree_node *clientnode);
/* Sends "handshake"; 0. */
int handshake_request(tree_node *clientnode);

/* On a client connection: stores the heartbeat values (0 or less takes the
   defaults 5 and 3), restarts the silence measure and sends
   "set_heartbeat_info". -1 unknown handle, else 0. */
int sservice_set_heartbeat_info(void *client, int heartbeat_timeinterval, int heartbeat_timeoutcounts);
/* On a client connection: sends "get_debuginfo_info" with a nanosecond
   timestamp; the answer goes to service_debug_cb (one callback per process,
   the latest wins). -1 unknown handle, else 0. */
int sservice_get_service_debuginfo(void *client, void *puserdata, get_service_debug_cb_t service_debug_cb);

/* Where the "service_info" array of this side's debug answers comes from:
   fn returns a new cJSON array with one object per service of the process
   (the answer takes it over). NULL (the default) answers an empty array. */
typedef void *(*ss_ctrl_service_info_fn)(void);
void ss_control_set_service_info_source(ss_ctrl_service_info_fn fn);

/* The hooks themselves (see ss_client_hooks). */
void ss_control_onopen(tree_node *clientnode);
void ss_control_oncommand(tree_node *clientnode, const char *text, uint32_t len);
void ss_control_onpass(tree_node *clientnode, uint64_t now);
int ss_control_onprevclose(tree_node *clientnode, int errflag);

#ifdef __cplusplus
}
#endif
