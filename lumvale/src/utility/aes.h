#pragma once
// AES block cipher (128/192/256-bit keys) with CBC, CBC-MAC, CTR and CCM.
// Padding and keys are the caller's business.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AES_BLOCK_SIZE 16
#define AES_MAX_SCHEDULE_WORDS 60
#define AES_CCM_MAX_ASSOC_LEN 32768

/* Expands a 128, 192 or 256-bit key into w (44, 52 or 60 words); any other
   size leaves w untouched. */
void aes_key_setup(const uint8_t key[], uint32_t w[], int keysize);

void aes_encrypt(const uint8_t in[], uint8_t out[], const uint32_t key[], int keysize);
void aes_decrypt(const uint8_t in[], uint8_t out[], const uint32_t key[], int keysize);

/* in_len must be a multiple of 16, else 0 and nothing is written; 1 otherwise.
   No padding. Decryption may work in place; iv is never changed. */
int aes_encrypt_cbc(const uint8_t in[], size_t in_len, uint8_t out[], const uint32_t key[], int keysize,
                    const uint8_t iv[]);
int aes_decrypt_cbc(const uint8_t in[], size_t in_len, uint8_t out[], const uint32_t key[], int keysize,
                    const uint8_t iv[]);
/* The last CBC block (16 bytes) into out; same length rule. */
int aes_encrypt_cbc_mac(const uint8_t in[], size_t in_len, uint8_t out[], const uint32_t key[], int keysize,
                        const uint8_t iv[]);

/* Counter mode for any length; the counter block is one big-endian 128-bit
   number. Encryption and decryption are the same operation. */
void aes_encrypt_ctr(const uint8_t in[], size_t in_len, uint8_t out[], const uint32_t key[], int keysize,
                     const uint8_t iv[]);
void aes_decrypt_ctr(const uint8_t in[], size_t in_len, uint8_t out[], const uint32_t key[], int keysize,
                     const uint8_t iv[]);

/* CCM: out = encrypted payload then encrypted tag (payload_len + mac_len
   bytes). nonce_len 7..13, mac_len 4..16 and even, assoc_len <= 32768, and
   the payload length must fit the 15 - nonce_len length bytes. 1, or 0 when
   a limit is broken. */
int aes_encrypt_ccm(const uint8_t payload[], uint32_t payload_len, const uint8_t assoc[], uint32_t assoc_len,
                    const uint8_t nonce[], uint32_t nonce_len, uint8_t out[], uint32_t *out_len,
                    uint32_t mac_len, const uint8_t key[], int keysize);
/* Inverse of the above; ciphertext_len includes the tag. With mac_auth, the
   tag is checked: 1 when it matches, else 0 and the output is cleared. */
int aes_decrypt_ccm(const uint8_t ciphertext[], uint32_t ciphertext_len, const uint8_t assoc[],
                    uint32_t assoc_len, const uint8_t nonce[], uint32_t nonce_len, uint8_t plaintext[],
                    uint32_t *plaintext_len, uint32_t mac_len, int *mac_auth, const uint8_t key[], int keysize);

/* Which code runs the cipher: the CPU's AES instructions where it has them,
   else the table-driven code; both give identical output. Tests force one.
   Returns the one in force (a request for the instructions on a CPU without
   them keeps the tables). */
enum aes_impl_e { AES_IMPL_AUTO = 0, AES_IMPL_TABLE = 1, AES_IMPL_HW = 2 };
int aes_set_impl(int impl);

/* out[i] ^= in[i] */
void xor_buf(const uint8_t in[], uint8_t out[], size_t len);
/* Big-endian increment of the last counter_size bytes of a 16-byte block. */
void increment_iv(uint8_t iv[], int counter_size);

#ifdef __cplusplus
}
#endif
