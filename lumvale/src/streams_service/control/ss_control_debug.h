#pragma once
// The answer to a peer's debug query: library version, memory figures and
// one entry per service.
#include "ssystem_mem.h"

#ifdef __cplusplus
extern "C" {
#endif

/* "set_debuginfo_info" echoing timestamp. service_info is a cJSON array
   that the answer takes over (NULL: an empty array). Returns the printed
   text (free with ss_ctrl_text_free) or NULL when an object could not be
   made (logged). */
char *ss_ctrl_build_set_debuginfo_info(long long timestamp, const char *version,
                                       const streams_service_memory_info *mem, void *service_info);
void ss_ctrl_text_free(char *text);

#ifdef __cplusplus
}
#endif
