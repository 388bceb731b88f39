#pragma once
// The request engine: one call builds the 64-byte header, sends header and
// payload as one command frame and blocks on a pending-request record until
// the camera's reply with the same request tag arrives or time runs out.
//
// A request tag is a 64-bit id that is never reused, and a reply completes
// a record only when it came on the session the request was sent on, so a
// late reply to a request that gave up can never complete a later one.
#include <stdint.h>

#include "vukc_msg_header.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reply time-outs of the requests. */
#define VUK_REQ_TIMEOUT_MS 5000
#define VUK_REQ_TIMEOUT_LONG_MS 30000
#define VUK_REQ_TIMEOUT_NONE 0

/* The time-out class of a command number: 30 s for starting a firmware
   upgrade or its transfer, ending a file import transfer and the Wi-Fi
   signal query; none for talk audio; 5 s for everything else. */
int vuk_req_timeout_ms(uint32_t cmd);

/* 101 "sdk is not running" unless the library is initialised, 105 "session
   is null" for a null handle, else 100. */
int _check_sdk_init_and_handle(void *session);

/* One request on transport stream 16. With rsp_timeout_ms > 0 the reply is
   awaited: rsp_data (may be null) is zeroed up to *rsp_data_len first and
   receives the reply payload cut to that capacity, *rsp_data_len the copied
   length; the result is the reply's result field, 114 without a reply in
   time, 121 without a record, or the send's refusal. With 0 the result is
   100 once the frame is handed to the transport. */
int _vukc_send_req_recv_rsp(void *session, uint8_t channel, uint32_t cmd, uint8_t stream, uint32_t param,
                            uint8_t *req_data, uint32_t req_data_len, int rsp_timeout_ms, uint8_t *rsp_data,
                            uint32_t *rsp_data_len);

/* Creates the record pools once per process with userdata_default_num idle
   records; later calls do nothing. */
void vuk_common_init(int userdata_default_num);

/* Takes a record for a request of session and puts it among the pending
   ones; returns its tag, 0 when no record could be had. */
uint64_t vuk_msg_userdata_malloc(void *session, vuk_msg_header_s *rsp_msg_header, uint8_t *rsp_data,
                                 uint32_t *rsp_data_len);
/* Hands a reply to the pending request with this tag on this session; a
   reply nobody waits for any more is logged and dropped. */
void vuk_msg_userdata_signal(void *session, uint64_t tag, const vuk_msg_header_s *header, const uint8_t *data,
                             uint32_t len);
/* Waits for the reply (at most timeout_ms from now) and returns the record
   to the pool: the reply's result, 114 without one, 111 for an unknown tag. */
int vuk_msg_userdata_wait_and_free(uint64_t tag, int timeout_ms);
/* Returns a record to the pool without waiting. */
void vuk_msg_userdata_free(uint64_t tag);

/* Pool and pending counts. */
uint32_t vuk_msg_userdata_idle_count(void);
uint32_t vuk_msg_userdata_pending_count(void);

#ifdef __cplusplus
}
#endif
