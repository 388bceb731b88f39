#pragma once
// SHA-1 (FIPS 180-4), used only for the handshake's accept key.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SHA1_BLOCK_SIZE 20

typedef struct SHA1_CTX {
    uint8_t data[64];
    uint32_t datalen;
    uint64_t bitlen;
    uint32_t state[5];
} SHA1_CTX;

void sha1_init(SHA1_CTX *ctx);
void sha1_update(SHA1_CTX *ctx, const uint8_t *data, size_t len);
/* Writes the 20-byte big-endian digest. */
void sha1_final(SHA1_CTX *ctx, uint8_t hash[SHA1_BLOCK_SIZE]);
/* One 64-byte block into the state. */
void sha1_transform(SHA1_CTX *ctx, const uint8_t data[64]);

#ifdef __cplusplus
}
#endif
