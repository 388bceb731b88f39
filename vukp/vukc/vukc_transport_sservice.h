#pragma once
// The transport table over the stream service.
#include "vukc_transport.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Null when the library was built without the stream service. */
const vuk_transport_ops_s *vuk_transport_sservice_ops(void);

#ifdef __cplusplus
}
#endif
