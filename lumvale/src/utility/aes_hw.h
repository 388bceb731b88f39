#pragma once
// AES with the CPU's AES instructions, for the stream library's cipher. The
// round keys are the same FIPS-197 schedule words the table-driven code uses,
// so both paths take one key and give identical output.
#include <stddef.h>
#include <stdint.h>

namespace aes_hw {

// The CPU has the AES instructions (checked once).
bool available();

// nr is 10, 12 or 14; len a multiple of 16. Only call when available().
void encryptBlock(const uint8_t in[16], uint8_t out[16], const uint32_t *w, int nr);
void decryptBlock(const uint8_t in[16], uint8_t out[16], const uint32_t *w, int nr);
// CBC encryption; ciphertext to out when given, the last block to last.
void encryptCbc(const uint8_t *in, size_t len, uint8_t *out, uint8_t last[16], const uint32_t *w, int nr,
                const uint8_t iv[16]);
// May work in place.
void decryptCbc(const uint8_t *in, size_t len, uint8_t *out, const uint32_t *w, int nr, const uint8_t iv[16]);

} // namespace aes_hw
