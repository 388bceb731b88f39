#pragma once
// Clocks of the protocol client: run times from the station's monotonic tick,
// local wall-clock time for log lines, and sleeps.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct utl_system_time_s {
    int year;
    int month; /* 1 to 12 */
    int day;
    int hour;
    int minute;
    int second;
    int millisecond;
} utl_system_time_s;

uint64_t utl_get_system_run_time_second(void);
uint64_t utl_get_system_run_time_millisecond(void);
uint64_t utl_get_system_run_time_microsecond(void);
/* Local time with milliseconds; a null argument does nothing. */
void utl_get_system_time(utl_system_time_s *t);
/* "Apr 22 2025" and "11:01:59" (as __DATE__ and __TIME__) as
   "2025-04-22 11:01:59"; the text lives in a per-thread static buffer. */
const char *utl_get_build_datetime(const char *date, const char *time);
void utl_sleep(uint32_t seconds);
void utl_msleep(uint32_t milliseconds);

#ifdef __cplusplus
}
#endif
