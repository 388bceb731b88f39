#pragma once
// The receive dispatcher: every message a connection delivers, with the
// transport's channel and stream numbers, is checked and routed by stream
// and command number to a media callback, a notification callback or the
// request waiting for it.
#include <stdint.h>

#include "vukc_api.h"
#include "vukc_msg_header.h"

#ifdef __cplusplus
extern "C" {
#endif

void _func_recv_data_callback(void *session, uint8_t channel, uint8_t stream, uint8_t *data, uint32_t data_len,
                              void *private_data);

/* Hands a reply to the request of session that waits for tag. */
typedef void (*vukc_reply_fn)(void *session, uint64_t tag, const vuk_msg_header_s *header, const uint8_t *data,
                              uint32_t len);

/* Puts other callbacks and another reply matcher behind the dispatcher;
   null restores the record of vukc_init and the request engine. */
void vukc_dispatch_bind(const vukc_param_s *param, vukc_reply_fn reply);

#ifdef __cplusplus
}
#endif
