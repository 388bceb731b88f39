#pragma once
// Base64 with the standard alphabet and "=" padding. Results are allocated
// with malloc; the caller frees them.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* NUL-terminated text of 4 * ceil(inSize / 3) characters, or null for a null
   input or a failed allocation. */
char *utl_base64_encode(const uint8_t *in, uint32_t inSize);
/* The decoded bytes (*out_size of them), or null when the text is null,
   empty, not a whole number of 4-character groups, holds a character outside
   the alphabet, or has "=" anywhere but in the last two places. */
uint8_t *utl_base64_decode(const char *in, uint32_t *out_size);

#ifdef __cplusplus
}
#endif
