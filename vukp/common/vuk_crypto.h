#pragma once
// AES-CBC with PKCS#7 padding and vuk_ret_code_e results. A null key means
// the password key of the deployment configuration.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Name of the password key in the deployment configuration. */
#define VUK_PASSWORD_KEY_NAME "passwordKey"

int vuk_aes_cbc_encrypt_data(int type, uint8_t *key, uint8_t *iv, uint8_t *in, uint32_t in_len, uint8_t *out,
                             uint32_t *out_len);
int vuk_aes_cbc_decrypt_data(int type, uint8_t *key, uint8_t *iv, uint8_t *in, uint32_t in_len, uint8_t *out,
                             uint32_t *out_len);

/* Prints the bytes on standard output, "0x%02x," each when prefix is
   non-zero, else "%02x", then a line feed. */
void vuk_dump_hex(const uint8_t *buf, int len, int prefix);

#ifdef __cplusplus
}
#endif
