#pragma once
// Random bytes from the kernel (getrandom), for keys, vectors and masks.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Fills buf with len random bytes; 0, -1 when the kernel gives none. */
int ss_random_bytes(uint8_t *buf, size_t len);

#ifdef __cplusplus
}
#endif
