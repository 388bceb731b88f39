#pragma once
// Base64 with the standard alphabet and "=" padding.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Encodes len bytes; with newline_flag a line feed follows every 76 output
   characters. No NUL is written. With out NULL, returns the length it would
   write: 4 * ceil(len / 3), plus len / 57 line feeds with the flag. */
size_t base64_encode(const uint8_t in[], uint8_t out[], size_t len, int newline_flag);

/* Decodes len characters: up to two trailing "=" are ignored, one line feed
   at the start of a group of four is skipped, other characters outside the
   alphabet decode to their own code. Returns the bytes written; with out NULL
   the bytes it would write - exactly the count a real call writes, so callers
   check it against their buffer first. */
size_t base64_decode(const uint8_t in[], uint8_t out[], size_t len);

#ifdef __cplusplus
}
#endif
