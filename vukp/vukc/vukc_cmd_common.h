#pragma once
// Shared shapes of the request functions: the argument checks of each family
// and the seam to the request engine. Each request waits for its reply as long
// as its command's time-out class says.
#include <stdint.h>

#include "vukc_api.h"
#include "vukc_cmd_defs.h"

/* Log module of the interface layer. */
#define VUKC_LOG_MODULE "VUKC"

#ifdef __cplusplus
extern "C" {
#endif

/* One request: header with cmd, stream and param, the optional payload, and
   a wait of rsp_timeout_ms for the reply (0: no reply awaited). */
typedef int (*vukc_request_fn)(void *session, uint8_t channel, uint32_t cmd, uint8_t stream, uint32_t param,
                               uint8_t *req_data, uint32_t req_data_len, int rsp_timeout_ms, uint8_t *rsp_data,
                               uint32_t *rsp_data_len);
/* The connect version word of a running session, 0 otherwise. */
typedef uint32_t (*vukc_version_fn)(void *session);

/* Puts another engine and version lookup behind the request functions;
   null restores the library's own. */
void vukc_cmd_set_engine(vukc_request_fn request, vukc_version_fn version);

#ifdef __cplusplus
}

namespace vukc_cmd {

int request(void *session, uint8_t channel, uint32_t cmd, uint8_t stream, uint32_t param, uint8_t *data,
            uint32_t len, uint8_t *rsp, uint32_t *rsp_len);
/* Low half of the session's connect version word: the command protocol. */
uint32_t protoVersion(void *session);

/* A command without payload; param travels in the header. */
int plain(void *session, uint8_t channel, uint32_t cmd, uint32_t param = 0, uint8_t stream = 0);
/* get family: a reply buffer and its capacity are required (108, 109). */
int get(void *session, uint8_t channel, uint32_t cmd, uint8_t *rsp, uint32_t *rsp_len);
/* data family: the payload is required (108, 109). */
int put(void *session, uint8_t channel, uint32_t cmd, uint8_t *data, uint32_t len);
/* playback family: id in the header, payload only when both are given. */
int optional(void *session, uint8_t channel, uint32_t cmd, uint32_t id, uint8_t *data, uint32_t len);

} // namespace vukc_cmd
#endif
