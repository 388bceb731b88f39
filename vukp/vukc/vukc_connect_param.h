#pragma once
// Checks of a connect record and the defaults written back into it.
#include "vukc_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Refusals in this order, each logged as an error of module "VUKC": null
   record 111, low version half >= 3 111, user name empty 111 or 32
   characters and more 109, password likewise, extend_data_len > 256 109.
   Only then are zero timeout, heartbeat interval, heartbeat timeout and
   port replaced by their defaults in the record. VUK_OK otherwise. */
int vuk_connect_param_check(vukc_connect_param_s *param);

#ifdef __cplusplus
}
#endif
