/*
 * Encrypts and decrypts passwords with AES-CBC, carrying the ciphertext and the vector as base64
 * text. Both password functions pass a null key to the vuk_aes_cbc functions, and cbc then fetches
 * the password key from the deployment configuration. Encryption includes the password's NUL,
 * which decryption looks for to find the end of the text. The caller's buffers are written only
 * after every step has succeeded, and small guard objects wipe or free the working memory on each
 * return path.
 */
#include <cstdlib>
#include <cstring>
#include <string.h>
#include <sys/random.h>

#include "utl_aes.h"
#include "utl_base64.h"
#include "utl_log.h"
#include "vuk_crypto.h"
#include "vukc_api.h"
#include "zd_deploy.h"

namespace {

const char kModule[] = "VUK_COM";
constexpr uint32_t kKeyLen = 16;
constexpr uint32_t kCipherMax = 64; // a 62-character password with its NUL, padded
// What decryption writes at most (the caller's buffer); longer ciphertexts
// are refused before anything is written.
constexpr uint32_t kDecryptMax = VUK_PASSWORD_DEC_BUF_LEN;
static_assert(kDecryptMax == 32, "the decrypted password buffer is 32 bytes");

enum class Dir { Encrypt, Decrypt };

// Key material and plaintext never outlive the call.
struct Wiper {
    // Not owned. Declare a Wiper after the memory it covers, so that its destructor runs while
    // that memory still exists.
    void *p;
    size_t n;
    ~Wiper() { explicit_bzero(p, n); }
};

// Frees a base64 result on every return. free accepts null, so the guard can be set up before the
// result is checked.
struct Freer {
    void *p;
    ~Freer() { std::free(p); }
};

// Shared body of both directions. It checks the arguments, picks the key, expands it into a
// context and runs the cipher, turning each failure into a vuk_ret_code_e.
int cbc(Dir dir, int type, uint8_t *key, uint8_t *iv, uint8_t *in, uint32_t in_len, uint8_t *out, uint32_t *out_len)
{
    if (!iv) {
        UTL_LOGE(kModule, "iv is null");
        return VUK_ERR_INVALID_PARAM;
    }
    if (!in || in_len == 0) {
        UTL_LOGE(kModule, "input is null");
        return VUK_ERR_INVALID_PARAM;
    }
    if (!out || !out_len) {
        UTL_LOGE(kModule, "output is null");
        return VUK_ERR_INVALID_PARAM;
    }
    if (dir == Dir::Decrypt && in_len % AES_BLOCKLEN) {
        UTL_LOGE(kModule, "input len should be mutiples of 16 bytes");
        return VUK_ERR_INVALID_DATA_LEN;
    }
    // Declared outside the branch below because key may point to it until the cipher has run.
    uint8_t deployKey[kKeyLen];
    Wiper keyWiper{deployKey, sizeof deployKey};
    if (!key) {
        // The password key is 128 bits; a longer key size cannot use it.
        if (type == AES_192 || type == AES_256) {
            UTL_LOGE(kModule, "password key needs aes type %d", AES_128);
            return VUK_ERR_INVALID_PARAM;
        }
        char err[256];
        if (zd_deploy_get_bytes(VUK_PASSWORD_KEY_NAME, deployKey, sizeof deployKey, err, sizeof err) != ZD_DEPLOY_OK) {
            UTL_LOGE(kModule, "password key unavailable: %s", err);
            return VUK_ERR_INVALID_KEY;
        }
        key = deployKey;
    }
    aes_ctx_s ctx;
    // The context holds the expanded round keys, so it is wiped like the key itself.
    Wiper ctxWiper{&ctx, sizeof ctx};
    if (utl_aes_init_ctx_iv(&ctx, key, iv, type) != 0)
        return VUK_ERR_INVALID_PARAM;
    int rc = dir == Dir::Encrypt ? utl_aes_cbc_encrypt_data(&ctx, in, in_len, out, out_len)
                                 : utl_aes_cbc_decrypt_data(&ctx, in, in_len, out, out_len);
    if (rc != 0) {
        UTL_LOGE(kModule, "aes cbc %s failed", dir == Dir::Encrypt ? "encryption" : "decryption");
        return VUK_ERR_UNKNOWN;
    }
    return VUK_OK;
}

} // namespace

extern "C" {

int vuk_aes_cbc_encrypt_data(int type, uint8_t *key, uint8_t *iv, uint8_t *in, uint32_t in_len, uint8_t *out,
                             uint32_t *out_len)
{
    return cbc(Dir::Encrypt, type, key, iv, in, in_len, out, out_len);
}

int vuk_aes_cbc_decrypt_data(int type, uint8_t *key, uint8_t *iv, uint8_t *in, uint32_t in_len, uint8_t *out,
                             uint32_t *out_len)
{
    return cbc(Dir::Decrypt, type, key, iv, in, in_len, out, out_len);
}

VUKC_EXPORT int vuk_encrypt_password(char *password, char *password_enc, char *enc_key)
{
    if (!password || !*password || !password_enc || !enc_key) {
        UTL_LOGE(kModule, "invalid param");
        return VUK_ERR_INVALID_PARAM;
    }
    // Looks at no more than 63 bytes, so an overlong password is noticed without reading to its
    // end.
    const size_t len = strnlen(password, VUK_PASSWORD_MAX_LEN + 1);
    if (len > VUK_PASSWORD_MAX_LEN) {
        UTL_LOGE(kModule, "password is too long, limit %d bytes", VUK_PASSWORD_MAX_LEN);
        return VUK_ERR_UNKNOWN;
    }
    // A fresh vector per call makes the same password encrypt to different text each time.
    // Decryption needs this vector, so it is returned through enc_key.
    uint8_t iv[AES_BLOCKLEN];
    if (getrandom(iv, sizeof iv, 0) != ssize_t(sizeof iv)) {
        UTL_LOGE(kModule, "no random vector");
        return VUK_ERR_UNKNOWN;
    }
    // 16 bytes become 24 characters, which with the NUL fill the 25 of VUK_ENC_KEY_BUF_LEN.
    char *ivText = utl_base64_encode(iv, sizeof iv);
    Freer ivFree{ivText};
    if (!ivText) {
        UTL_LOGE(kModule, "base64 encode failed");
        return VUK_ERR_UNKNOWN;
    }
    uint8_t cipher[kCipherMax];
    uint32_t cipherLen = sizeof cipher;
    // len + 1 takes in the NUL. A 62-character password is 63 bytes, padded to 64, whose base64
    // text has 88 characters and a NUL, the 89 of VUK_PASSWORD_ENC_BUF_LEN.
    int rc = vuk_aes_cbc_encrypt_data(AES_128, nullptr, iv, reinterpret_cast<uint8_t *>(password),
                                      uint32_t(len + 1), cipher, &cipherLen);
    if (rc != VUK_OK)
        return rc;
    char *cipherText = utl_base64_encode(cipher, cipherLen);
    Freer cipherFree{cipherText};
    if (!cipherText) {
        UTL_LOGE(kModule, "base64 encode failed");
        return VUK_ERR_UNKNOWN;
    }
    // Copied last, so a failure above leaves both of the caller's buffers as they were.
    std::memcpy(enc_key, ivText, std::strlen(ivText) + 1);
    std::memcpy(password_enc, cipherText, std::strlen(cipherText) + 1);
    return VUK_OK;
}

VUKC_EXPORT int vuk_decrypt_password(char *password, char *password_dec, char *enc_key)
{
    if (!password || !*password || !password_dec || !enc_key || !*enc_key) {
        UTL_LOGE(kModule, "invalid param");
        return VUK_ERR_INVALID_PARAM;
    }
    uint32_t ivLen = 0;
    uint8_t *iv = utl_base64_decode(enc_key, &ivLen);
    Freer ivFree{iv};
    // The vector must be one 16-byte block, the same number as kKeyLen. When the text does not
    // decode, ivLen is 0 and the log line says so.
    if (!iv || ivLen != kKeyLen) {
        UTL_LOGE(kModule, "invalid enc key, %u bytes", ivLen);
        return VUK_ERR_INVALID_KEY;
    }
    uint32_t cipherLen = 0;
    uint8_t *cipher = utl_base64_decode(password, &cipherLen);
    Freer cipherFree{cipher};
    if (!cipher) {
        UTL_LOGE(kModule, "base64 decode failed");
        return VUK_ERR_UNKNOWN;
    }
    // cbc makes this check too, but here it comes before the size limit, so 40 bytes give
    // VUK_ERR_INVALID_DATA_LEN rather than VUK_ERR_UNKNOWN.
    if (cipherLen % AES_BLOCKLEN) {
        UTL_LOGE(kModule, "input len should be mutiples of 16 bytes");
        return VUK_ERR_INVALID_DATA_LEN;
    }
    // Decryption also writes the padding, so plain must hold the whole ciphertext length. A
    // 30-character password with its NUL pads to 32 bytes and fits; one of 31 characters pads to
    // 48 and is refused.
    if (cipherLen > kDecryptMax) {
        UTL_LOGE(kModule, "encrypted password is too long, %u bytes", cipherLen);
        return VUK_ERR_UNKNOWN;
    }
    uint8_t plain[kDecryptMax];
    Wiper plainWiper{plain, sizeof plain};
    uint32_t plainLen = sizeof plain;
    int rc = vuk_aes_cbc_decrypt_data(AES_128, nullptr, iv, cipher, cipherLen, plain, &plainLen);
    if (rc != VUK_OK)
        return rc;
    // The encrypted text carries its own NUL; without one it is not ours.
    const size_t textLen = strnlen(reinterpret_cast<char *>(plain), plainLen);
    // strnlen returns plainLen when it finds no NUL within the plaintext.
    if (textLen >= plainLen) {
        UTL_LOGE(kModule, "decrypted password is not terminated");
        return VUK_ERR_UNKNOWN;
    }
    // Copies the text and its NUL only, not the padding that follows them in plain.
    std::memcpy(password_dec, plain, textLen + 1);
    return VUK_OK;
}

} // extern "C"
