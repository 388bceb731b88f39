#pragma once
// AES block cipher (FIPS-197) with ECB, CBC and CTR modes (SP 800-38A), and
// the CBC helpers with PKCS#7 padding used by the protocol client.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AES_BLOCKLEN 16

typedef enum aes_type_e { AES_128 = 0, AES_192 = 1, AES_256 = 2 } aes_type_e;

typedef struct aes_ctx_s {
    uint32_t Nk; /* key length in 32-bit words */
    uint32_t Nr; /* rounds */
    uint8_t RoundKey[240];
    uint8_t Iv[AES_BLOCKLEN];
} aes_ctx_s;

/* Any type other than AES_192 and AES_256 is taken as AES_128. */
void AES_init_ctx(aes_ctx_s *ctx, const uint8_t *key, int type);
void AES_init_ctx_iv(aes_ctx_s *ctx, const uint8_t *key, const uint8_t *iv, int type);
void AES_ctx_set_iv(aes_ctx_s *ctx, const uint8_t *iv);

void AES_ECB_encrypt(const aes_ctx_s *ctx, uint8_t *buf);
void AES_ECB_decrypt(const aes_ctx_s *ctx, uint8_t *buf);
/* In place; length a multiple of 16 (a trailing partial block is left as it
   is). Iv ends as the last ciphertext block, so calls continue one chain. */
void AES_CBC_encrypt_buffer(aes_ctx_s *ctx, uint8_t *buf, size_t length);
void AES_CBC_decrypt_buffer(aes_ctx_s *ctx, uint8_t *buf, size_t length);
/* In place, any length; Iv is a big-endian counter. Same call both ways. */
void AES_CTR_xcrypt_buffer(aes_ctx_s *ctx, uint8_t *buf, size_t length);

/* 0, or -1 for a null argument. */
int utl_aes_init_ctx_iv(aes_ctx_s *ctx, uint8_t *key, uint8_t *iv, int type);
/* Pads (PKCS#7) and encrypts in_len bytes into out; *out_len holds the
   capacity on entry and the ciphertext length on return. 0 or -1. */
int utl_aes_cbc_encrypt_data(aes_ctx_s *ctx, uint8_t *in, uint32_t in_len, uint8_t *out,
                             uint32_t *out_len);
/* Decrypts in_len (a multiple of 16) bytes into out and checks the padding;
   *out_len becomes the plaintext length. The padding bytes stay in out after
   the plaintext. 0 or -1. */
int utl_aes_cbc_decrypt_data(aes_ctx_s *ctx, uint8_t *in, uint32_t in_len, uint8_t *out,
                             uint32_t *out_len);

#ifdef __cplusplus
}
#endif
