#pragma once
// Deployment values shared with the cameras (packet key, password key,
// package scramble table). They come only from the deployment configuration
// file, never from the program, and are never logged.
//
// File: $ZENDREL_DEPLOY_CONF, else "config/deploy.ini" beside the program.
//   [deploy]
//   packetKey=<32 hex digits>
//   passwordKey=<32 hex digits>
//   packageScrambleTable=<32 hex digits>
// The file must be a regular file of this user that only its owner may read.
#include <stddef.h>
#include "zd_export.h"

#ifdef __cplusplus
extern "C" {
#endif

enum zd_deploy_result_e {
    ZD_DEPLOY_OK = 0,
    ZD_DEPLOY_NO_FILE = -1,   /* the file cannot be opened */
    ZD_DEPLOY_NO_KEY = -2,    /* the name is not in the file */
    ZD_DEPLOY_MALFORMED = -3, /* not exactly len bytes of hex */
    ZD_DEPLOY_BAD_ARG = -4,
    ZD_DEPLOY_REFUSED = -5    /* not a regular file of this user, or group or others may read or write it */
};

/* Reads the value `name` as exactly `len` bytes into `out`. On failure `out`
   is zeroed and `err` (if given) gets a message naming the file and the key,
   never the value. */
ZD_EXPORT int zd_deploy_get_bytes(const char *name, unsigned char *out, size_t len,
                                  char *err, size_t errlen);

/* The file that zd_deploy_get_bytes reads. */
ZD_EXPORT const char *zd_deploy_path(void);

#ifdef __cplusplus
}
#endif
