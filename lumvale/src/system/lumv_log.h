#pragma once
// The stream library's single log entry point. Lines go to one process-wide
// callback set by the library's user; the callback does the level filtering.
#include <stdarg.h>

#include "zd_log_latch.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    LUMV_LOG_LEVEL_NONE = 0,
    LUMV_LOG_LEVEL_ERROR = 1,
    LUMV_LOG_LEVEL_WARN = 2,
    LUMV_LOG_LEVEL_INFO = 3,
    LUMV_LOG_LEVEL_VERBOSE = 4
} lumv_log_level_e;

typedef void (*lumv_log_cb_t)(lumv_log_level_e level, const char *text);

/* Size of one finished line, terminating NUL included. */
#define LUMV_LOG_LINE_SIZE 4096

/* Formats "[time] [file:func:line] message" and hands it to the callback.
   0 after delivering the line, -1 when no callback is set. */
int lumv_log(int level, const char *filepathname, const char *func, int line, const char *fmt, ...)
    __attribute__((format(printf, 5, 6)));

void lumv_log_set_callback(lumv_log_cb_t cb);

/* Kept for callers that set a level: every line still reaches the callback. */
void lumv_log_set_level(lumv_log_level_e level);

#ifdef __cplusplus
}
#endif

#define LUMV_LOGE(...) lumv_log(LUMV_LOG_LEVEL_ERROR, __FILE__, __func__, __LINE__, __VA_ARGS__)
#define LUMV_LOGW(...) lumv_log(LUMV_LOG_LEVEL_WARN, __FILE__, __func__, __LINE__, __VA_ARGS__)
#define LUMV_LOGI(...) lumv_log(LUMV_LOG_LEVEL_INFO, __FILE__, __func__, __LINE__, __VA_ARGS__)
#define LUMV_LOGV(...) lumv_log(LUMV_LOG_LEVEL_VERBOSE, __FILE__, __func__, __LINE__, __VA_ARGS__)

/* A line a peer can make us write at will (a frame that does not decrypt,
   bytes without a frame marker): written the first few times per session and
   kind, then one count line at the end of each period with lines left out
   (zd_log_latch.h). `level` is a constant (C++ only). */
#define LUMV_LOG_LATCHED(level, session, kind, ...)                                                           \
    do {                                                                                                       \
        if (zd_log_latch((session), (kind), +[](const char *lumv_kind_, const void *lumv_session_,             \
                                                unsigned long long lumv_left_out_) {                           \
                lumv_log((level), __FILE__, __func__, __LINE__, "%s: %llu more of session %p left out\n",       \
                         lumv_kind_, lumv_left_out_, lumv_session_);                                           \
            }) == ZD_LOG_LATCH_WRITE)                                                                          \
            lumv_log((level), __FILE__, __func__, __LINE__, __VA_ARGS__);                                      \
    } while (0)

/* A line about a connection opened for a login attempt that any host can
   cause once per camera it makes up, as the caller marked it
   (zd_log_latch_login_by_kind; the connection keeps the mark): when
   `by_kind`, written the first few times of its kind, whatever connection it
   names, then counted; else written. `level` is a constant (C++ only). */
#define LUMV_LOG_LOGIN(level, by_kind, kind, ...)                                                             \
    do {                                                                                                       \
        if (!(by_kind) ||                                                                                      \
            zd_log_latch_kind((kind), +[](const char *lumv_kind_, const void *, unsigned long long lumv_left_out_) { \
                lumv_log((level), __FILE__, __func__, __LINE__, "%s: %llu more left out\n", lumv_kind_,         \
                         lumv_left_out_);                                                                      \
            }) == ZD_LOG_LATCH_WRITE)                                                                          \
            lumv_log((level), __FILE__, __func__, __LINE__, __VA_ARGS__);                                      \
    } while (0)
