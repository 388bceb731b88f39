#pragma once
// The client's log line builder. Lines go to one settable sink (installed by
// vukc_init); without a sink they go to standard error.
#include <stdint.h>

#include "vukc_api.h"
#include "zd_log_latch.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*utl_log_callback)(uint8_t level, const char *text);

#define UTL_LOG_LINE_MAX 1024

void utl_log_set_callback(utl_log_callback cb);
/* The threshold, initially VUK_LOG_LEVEL_VERBOSE; values above 5 become 5.
   Returns the threshold now in force. */
uint8_t utl_log_set_level(uint8_t level);
void utl_log_output(uint8_t level, const char *module, const char *file, const char *func, int line,
                    const char *fmt, ...) __attribute__((format(printf, 6, 7)));
/* "[LEVEL] text" and a line feed on standard output. */
void utl_log_cprintf(uint8_t level, const char *text);
/* "ASSERT" ... "VERBOSE"; levels above 5 give "VERBOSE". */
const char *utl_log_level_name(uint8_t level);

#ifdef __cplusplus
}
#endif

#define UTL_LOG(level, module, ...) utl_log_output((level), (module), __FILE__, __func__, __LINE__, __VA_ARGS__)
#define UTL_LOGE(module, ...) UTL_LOG(VUK_LOG_LEVEL_ERROR, module, __VA_ARGS__)
#define UTL_LOGW(module, ...) UTL_LOG(VUK_LOG_LEVEL_WARN, module, __VA_ARGS__)
#define UTL_LOGI(module, ...) UTL_LOG(VUK_LOG_LEVEL_INFO, module, __VA_ARGS__)
#define UTL_LOGD(module, ...) UTL_LOG(VUK_LOG_LEVEL_DEBUG, module, __VA_ARGS__)
#define UTL_LOGV(module, ...) UTL_LOG(VUK_LOG_LEVEL_VERBOSE, module, __VA_ARGS__)

/* A line a peer can make us write at will (a bad message, a stray reply):
   written the first few times per session and kind, then one count line at
   the end of each period with lines left out (zd_log_latch.h). `kind` names
   the line in the count line; `level` and `module` are constants (C++ only). */
#define UTL_LOG_LATCHED(level, module, session, kind, ...)                                                    \
    do {                                                                                                       \
        if (zd_log_latch((session), (kind), +[](const char *utl_kind_, const void *utl_session_,               \
                                                unsigned long long utl_left_out_) {                            \
                UTL_LOG(level, module, "%s: %llu more of session %p left out", utl_kind_, utl_left_out_,        \
                        utl_session_);                                                                         \
            }) == ZD_LOG_LATCH_WRITE)                                                                          \
            UTL_LOG(level, module, __VA_ARGS__);                                                               \
    } while (0)

/* A line about a login attempt that any host can cause once per camera it
   makes up, as the caller marked it (zd_log_latch_login_by_kind; the session
   keeps the mark): when `by_kind`, written the first few times of its kind,
   whatever session it names, then counted; else written. C++ only. */
#define UTL_LOG_LOGIN(level, module, by_kind, kind, ...)                                                      \
    do {                                                                                                       \
        if (!(by_kind) ||                                                                                      \
            zd_log_latch_kind((kind), +[](const char *utl_kind_, const void *, unsigned long long utl_left_out_) { \
                UTL_LOG(level, module, "%s: %llu more left out", utl_kind_, utl_left_out_);                    \
            }) == ZD_LOG_LATCH_WRITE)                                                                          \
            UTL_LOG(level, module, __VA_ARGS__);                                                               \
    } while (0)
