#pragma once
// Installation values that hold logins (the station's camera login pairs, the
// update server's login, the default ONVIF login). They are never part of the
// program and never logged.
//
// File: $ZENDREL_LOGINS_CONF, else "config/logins.ini" beside the program.
//   [logins]   DevUserName, DevPassword, StreamProto1UserName, StreamProto1Password
//   [update]   the update server and its login
//   [onvif]    the default ONVIF login
// The file must be a regular file of this user, not readable or writable by
// group or others.
#include <stddef.h>
#include "zd_export.h"

#ifdef __cplusplus
extern "C" {
#endif

enum zd_logins_result_e {
    ZD_LOGINS_OK = 0,
    ZD_LOGINS_NO_FILE = -1,  /* the file cannot be opened */
    ZD_LOGINS_NO_KEY = -2,   /* the key is not in the group */
    ZD_LOGINS_REFUSED = -3,  /* not a regular file of this user, or group or others may read or write it */
    ZD_LOGINS_TOO_LONG = -4, /* the value does not fit `out` with its NUL */
    ZD_LOGINS_BAD_ARG = -5
};

/* Reads `key` of `[group]` into `out` (NUL-terminated). On failure `out` is
   emptied and `err` (if given) gets a message naming the file, group, key and
   reason, never the value. */
ZD_EXPORT int zd_logins_get(const char *group, const char *key, char *out, size_t outlen,
                            char *err, size_t errlen);

/* The file that zd_logins_get reads. */
ZD_EXPORT const char *zd_logins_path(void);

#ifdef __cplusplus
}
#endif
