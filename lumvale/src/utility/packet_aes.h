#pragma once
// Packet encryption of the stream transport: AES-128-CBC under the packet key
// shared with the cameras, restarting from the connection's vector for every
// frame. The key comes from the deployment configuration ("packetKey").
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PACKET_AES_KEY_LEN 16
#define PACKET_AES_VI_LEN 16
/* Base64 text of a vector, terminating NUL included. */
#define PACKET_AES_VI_B64_SIZE 25
/* Longest credential text (without NUL) that is encrypted or accepted. */
#define PACKET_AES_CRED_MAX 128
/* Base64 text of an encrypted credential, terminating NUL included. */
#define PACKET_AES_CRED_B64_SIZE 173

typedef struct packet_aes_info {
    uint8_t encryptionflag;
    uint32_t key_schedule[60];
    uint8_t aeskeyvi[PACKET_AES_VI_LEN];
} packet_aes_info;

/* A context with the packet key and a copy of the 16-byte vector; NULL when
   the key cannot be read (logged without the key) or memory runs out. */
packet_aes_info *packet_aes_open(const uint8_t *aeskeyvi);
/* Frees it; -1 for NULL. */
int packet_aes_close(packet_aes_info *ctx);

/* Encrypts a zero-padded copy (multiple of 16); *pout_len gets the padded
   length. The result comes from ssystem_malloc; NULL on failure. */
uint8_t *packet_aes_encrypt(packet_aes_info *ctx, const uint8_t *pin, int pin_len, int *pout_len);
/* Encrypts the first enclen bytes gathered across up to four buffers
   (entries after enough bytes were found are not read), zero-padded. */
uint8_t *packet_aes_encrypt_ext(packet_aes_info *ctx, uint8_t **pin, const int *pin_len, int enclen,
                                int *pout_len);
/* Decrypts; pin_len must be a positive multiple of 16. Padding is kept. */
uint8_t *packet_aes_decrypt(packet_aes_info *ctx, const uint8_t *pin, int pin_len, int *pout_len);

/* Decrypts len bytes in place (a positive multiple of 16); 0, else -1. */
int packet_aes_decrypt_inplace(packet_aes_info *ctx, uint8_t *buf, int len);

/* Server side: a random vector, written in base64 (PACKET_AES_VI_B64_SIZE
   bytes) to aeskeyvi, and a context with it. */
packet_aes_info *packet_aes_getencrypt_key(char *aeskeyvi);
/* A context with the vector that the base64 text names; NULL unless the text
   decodes to exactly 16 bytes. */
packet_aes_info *packet_aes_getdecrypt_key(const char *aeskeyvi);

/* Client login: a fresh random vector (base64 into aeskeyvi), user and pass
   encrypted under it and written in base64 to outuser and outpass (each
   PACKET_AES_CRED_B64_SIZE bytes). Texts longer than PACKET_AES_CRED_MAX are
   refused. 0, -1 no context, -2 an encryption failed. */
int packet_aes_getencrypt_user_pass(char *aeskeyvi, const char *user, const char *pass, char *outuser,
                                    char *outpass);
/* Server login check: the inverse; outuser and outpass get the texts with a
   NUL (PACKET_AES_CRED_MAX + 1 bytes each). 0, -1 bad vector, -2 a text that
   is too long, not whole blocks, or not decryptable. */
int packet_aes_getdecrypt_user_pass(const char *aeskeyvi, const char *user, const char *pass, char *outuser,
                                    char *outpass);

#ifdef __cplusplus
}
#endif
