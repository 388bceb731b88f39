#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const uint8_t aes_sbox[16][16];
extern const uint8_t aes_invsbox[16][16];

/* Columns of gf_mul: the byte times 2, 3, 9, 11, 13 and 14 in GF(2^8). */
enum { GF_X2 = 0, GF_X3 = 1, GF_X9 = 2, GF_X11 = 3, GF_X13 = 4, GF_X14 = 5 };
extern const uint8_t gf_mul[256][6];

#ifdef __cplusplus
}
#endif
