/*
 * Encrypts and decrypts packets and login credentials with AES-CBC. A context pairs the expanded
 * packet key with one vector, which comes from the caller, from the random source or from base64
 * text. The ciphers only read the context, so calls do not depend on each other's order. The
 * credential functions open a context, convert both texts through base64 and close it again; in
 * the other cases the caller closes it.
 */
#include "packet_aes.h"

#include <string.h>

#include "aes.h"
#include "base64.h"
#include "lumv_log.h"
#include "ss_random.h"
#include "ssystem_mem.h"
#include "zd_deploy.h"

namespace {

constexpr int kKeyBits = 128;

int padded(int len)
{
    // Rounds up to whole blocks: 1 gives 16, 16 stays 16, 17 gives 32.
    return (len + 15) / 16 * 16;
}

// Zero-padded encryption of len bytes, written in base64 with a NUL.
bool encryptToBase64(packet_aes_info *ctx, const char *text, char *out)
{
    // Looking one character past the limit is enough to tell a text that is too long, without
    // scanning the rest of it.
    size_t len = strnlen(text, PACKET_AES_CRED_MAX + 1);
    if (len > PACKET_AES_CRED_MAX)
        return false;
    uint8_t buf[PACKET_AES_CRED_MAX] = {0};
    memcpy(buf, text, len);
    // The limit of 128 is itself a multiple of 16, so the padded length never exceeds buf. An
    // empty text gives length 0 and an empty result.
    int enclen = padded(int(len));
    if (!aes_encrypt_cbc(buf, size_t(enclen), buf, ctx->key_schedule, kKeyBits, ctx->aeskeyvi))
        return false;
    // At most 128 bytes become 172 characters, which with the NUL fill PACKET_AES_CRED_B64_SIZE
    // exactly.
    size_t n = base64_encode(buf, reinterpret_cast<uint8_t *>(out), size_t(enclen), 0);
    out[n] = '\0';
    return true;
}

// Base64 text of whole blocks, at most PACKET_AES_CRED_MAX bytes, decrypted
// into out with a NUL. The decoded length is checked before anything is written.
bool decryptFromBase64(packet_aes_info *ctx, const char *text, char *out)
{
    // Bounds the scan at 177 characters even when no NUL is found.
    size_t tlen = strnlen(text, PACKET_AES_CRED_B64_SIZE + 4);
    auto *in = reinterpret_cast<const uint8_t *>(text);
    size_t n = base64_decode(in, nullptr, tlen);
    // The first test keeps the second decode inside buf, the other admits whole blocks only. A
    // length of 0 passes and gives an empty text.
    if (n > PACKET_AES_CRED_MAX || n % 16)
        return false;
    uint8_t buf[PACKET_AES_CRED_MAX];
    base64_decode(in, buf, tlen);
    if (!aes_decrypt_cbc(buf, n, buf, ctx->key_schedule, kKeyBits, ctx->aeskeyvi))
        return false;
    memcpy(out, buf, n);
    // Shorter texts already end at their zero padding; this NUL is needed when the text fills its
    // last block, as one of 16 characters does.
    out[n] = '\0';
    return true;
}

// Converts both credentials with a one-off context, then closes it.
int convertPair(packet_aes_info *ctx, bool (*fn)(packet_aes_info *, const char *, char *), const char *user,
                const char *pass, char *outuser, char *outpass)
{
    if (!ctx)
        return -1;
    // A failing user skips the password. When only the password fails, outuser has already been
    // written, so callers must go by the result.
    bool ok = fn(ctx, user, outuser) && fn(ctx, pass, outpass);
    // Reached on success and failure alike, so the context is released either way.
    packet_aes_close(ctx);
    return ok ? 0 : -2;
}

} // namespace

extern "C" {

packet_aes_info *packet_aes_open(const uint8_t *aeskeyvi)
{
    if (!aeskeyvi)
        return nullptr;
    uint8_t key[PACKET_AES_KEY_LEN];
    char err[256] = {0};
    if (zd_deploy_get_bytes("packetKey", key, sizeof key, err, sizeof err) != ZD_DEPLOY_OK) {
        LUMV_LOGE("packet_aes_open %s \n", err);
        return nullptr;
    }
    auto *ctx = static_cast<packet_aes_info *>(ssystem_malloc(sizeof(packet_aes_info)));
    if (ctx) {
        memset(ctx, 0, sizeof *ctx);
        aes_key_setup(key, ctx->key_schedule, kKeyBits);
        memcpy(ctx->aeskeyvi, aeskeyvi, PACKET_AES_VI_LEN);
    }
    // A plain memset before return could be optimised away. This also runs when the allocation
    // failed.
    explicit_bzero(key, sizeof key);
    return ctx;
}

int packet_aes_close(packet_aes_info *ctx)
{
    if (!ctx)
        return -1;
    // The schedule reveals the key, so it is wiped before the memory goes back to the allocator.
    explicit_bzero(ctx, sizeof *ctx);
    ssystem_free(ctx);
    return 0;
}

uint8_t *packet_aes_encrypt(packet_aes_info *ctx, const uint8_t *pin, int pin_len, int *pout_len)
{
    if (!ctx || !pin || pin_len <= 0 || !pout_len)
        return nullptr;
    int len = padded(pin_len);
    auto *out = static_cast<uint8_t *>(ssystem_malloc(size_t(len)));
    if (!out) {
        LUMV_LOGE("encrypt malloc err \n");
        return nullptr;
    }
    memcpy(out, pin, size_t(pin_len));
    // Fills the 0 to 15 bytes behind the data; pin_len 20 gives len 32 and 12 zero bytes.
    memset(out + pin_len, 0, size_t(len - pin_len));
    aes_encrypt_cbc(out, size_t(len), out, ctx->key_schedule, kKeyBits, ctx->aeskeyvi);
    *pout_len = len;
    return out;
}

uint8_t *packet_aes_encrypt_ext(packet_aes_info *ctx, uint8_t **pin, const int *pin_len, int enclen,
                                int *pout_len)
{
    if (!ctx || !pin || !pin_len || enclen <= 0 || !pout_len)
        return nullptr;
    int len = padded(enclen);
    auto *out = static_cast<uint8_t *>(ssystem_malloc(size_t(len)));
    if (!out) {
        LUMV_LOGE("encrypt_ext malloc err \n");
        return nullptr;
    }
    // Zeroes the whole buffer, not just the tail, because the inputs may hold fewer than enclen
    // bytes.
    memset(out, 0, size_t(len));
    int got = 0;
    // The count is tested before pin[i] is read, so the array may end once enough bytes are found.
    // A null pointer ends the gathering, while an entry without length is merely skipped.
    for (int i = 0; i < 4 && got < enclen && pin[i]; ++i) {
        if (pin_len[i] <= 0)
            continue;
        // With enclen 128 and lengths 100 and 500, this takes 100 bytes and then 28.
        int take = pin_len[i] < enclen - got ? pin_len[i] : enclen - got;
        memcpy(out + got, pin[i], size_t(take));
        got += take;
    }
    aes_encrypt_cbc(out, size_t(len), out, ctx->key_schedule, kKeyBits, ctx->aeskeyvi);
    *pout_len = len;
    return out;
}

uint8_t *packet_aes_decrypt(packet_aes_info *ctx, const uint8_t *pin, int pin_len, int *pout_len)
{
    if (!ctx || !pin || pin_len <= 0 || pin_len % 16 || !pout_len)
        return nullptr;
    auto *out = static_cast<uint8_t *>(ssystem_malloc(size_t(pin_len)));
    if (!out) {
        LUMV_LOGE("decrypt malloc err \n");
        return nullptr;
    }
    memcpy(out, pin, size_t(pin_len));
    // The checks above already cover its conditions, so its result is not needed.
    packet_aes_decrypt_inplace(ctx, out, pin_len);
    *pout_len = pin_len;
    return out;
}

int packet_aes_decrypt_inplace(packet_aes_info *ctx, uint8_t *buf, int len)
{
    if (!ctx || !buf || len <= 0 || len % 16)
        return -1;
    aes_decrypt_cbc(buf, size_t(len), buf, ctx->key_schedule, kKeyBits, ctx->aeskeyvi);
    return 0;
}

packet_aes_info *packet_aes_getencrypt_key(char *aeskeyvi)
{
    if (!aeskeyvi)
        return nullptr;
    uint8_t vi[PACKET_AES_VI_LEN];
    if (ss_random_bytes(vi, sizeof vi) != 0)
        return nullptr;
    // 16 bytes become 24 characters, and the NUL makes 25.
    size_t n = base64_encode(vi, reinterpret_cast<uint8_t *>(aeskeyvi), sizeof vi, 0);
    aeskeyvi[n] = '\0';
    return packet_aes_open(vi);
}

packet_aes_info *packet_aes_getdecrypt_key(const char *aeskeyvi)
{
    if (!aeskeyvi)
        return nullptr;
    // Reads at most 29 characters. The normal text has 24, of which two are "=", and the other 22
    // decode to 16 bytes.
    size_t tlen = strnlen(aeskeyvi, PACKET_AES_VI_B64_SIZE + 4);
    auto *in = reinterpret_cast<const uint8_t *>(aeskeyvi);
    // The text comes from the peer: anything but exactly one vector is refused.
    if (base64_decode(in, nullptr, tlen) != PACKET_AES_VI_LEN) {
        LUMV_LOGE("getdecrypt_key key length err \n");
        return nullptr;
    }
    uint8_t vi[PACKET_AES_VI_LEN];
    base64_decode(in, vi, tlen);
    return packet_aes_open(vi);
}

int packet_aes_getencrypt_user_pass(char *aeskeyvi, const char *user, const char *pass, char *outuser,
                                    char *outpass)
{
    if (!aeskeyvi || !user || !pass || !outuser || !outpass)
        return -1;
    // The vector text is written to aeskeyvi before either credential is converted; the receiver
    // needs it to decrypt them.
    return convertPair(packet_aes_getencrypt_key(aeskeyvi), encryptToBase64, user, pass, outuser, outpass);
}

int packet_aes_getdecrypt_user_pass(const char *aeskeyvi, const char *user, const char *pass, char *outuser,
                                    char *outpass)
{
    if (!aeskeyvi || !user || !pass || !outuser || !outpass)
        return -1;
    return convertPair(packet_aes_getdecrypt_key(aeskeyvi), decryptFromBase64, user, pass, outuser, outpass);
}

} // extern "C"
