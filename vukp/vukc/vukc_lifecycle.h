#pragma once
// Library state shared by the exported functions: the initialised flag and
// the record given to vukc_init.
#include "vukc_api.h"

#ifdef __cplusplus
extern "C" {
#endif

int vukc_sdk_is_inited(void);
/* A copy of the record of the last successful vukc_init (zeroed before). */
void vukc_param_get(vukc_param_s *out);

#ifdef __cplusplus
}
#endif
