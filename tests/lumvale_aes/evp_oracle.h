/*
 * Computes reference results with OpenSSL's EVP interface. The plain modes pick a cipher by mode
 * name and key length and run in one pass, while CCM has a function of its own because EVP wants
 * its lengths set in a fixed order. Each call creates and frees its own context, so no state
 * passes between calls.
 */
#pragma once
// OpenSSL EVP as an independent reference for the cipher tests and the bench.
#include <openssl/evp.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace evp {

// Any size other than 128 or 192 selects the 256-bit cipher; an unknown mode throws.
inline const EVP_CIPHER *cipherFor(const char *mode, int keybits)
{
    std::string m(mode);
    if (m == "ecb")
        return keybits == 128 ? EVP_aes_128_ecb() : keybits == 192 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    if (m == "cbc")
        return keybits == 128 ? EVP_aes_128_cbc() : keybits == 192 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
    if (m == "ctr")
        return keybits == 128 ? EVP_aes_128_ctr() : keybits == 192 ? EVP_aes_192_ctr() : EVP_aes_256_ctr();
    throw std::invalid_argument(m);
}

// One unpadded pass of a block or stream mode.
inline std::vector<uint8_t> run(const char *mode, bool enc, const std::vector<uint8_t> &key, const uint8_t *iv,
                                const std::vector<uint8_t> &in)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    std::vector<uint8_t> out(in.size() + 32);
    int n1 = 0, n2 = 0;
    if (!EVP_CipherInit_ex(ctx, cipherFor(mode, int(key.size() * 8)), nullptr, key.data(), iv, enc ? 1 : 0))
        throw std::runtime_error("init");
    // Keeps the output as long as the input; ECB and CBC input must therefore be whole blocks.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherUpdate(ctx, out.data(), &n1, in.data(), int(in.size()));
    EVP_CipherFinal_ex(ctx, out.data() + n1, &n2);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(size_t(n1 + n2));
    return out;
}

// CCM encryption: ciphertext followed by the tag.
inline std::vector<uint8_t> ccmEncrypt(const std::vector<uint8_t> &key, const std::vector<uint8_t> &nonce,
                                       const std::vector<uint8_t> &assoc, const std::vector<uint8_t> &payload,
                                       int taglen)
{
    const EVP_CIPHER *c = key.size() == 16 ? EVP_aes_128_ccm() : key.size() == 24 ? EVP_aes_192_ccm()
                                                                                   : EVP_aes_256_ccm();
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    // Chooses the cipher alone. The nonce and tag lengths have to be set before the key and nonce
    // are given, hence the second init below.
    EVP_EncryptInit_ex(ctx, c, nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_CCM_SET_IVLEN, int(nonce.size()), nullptr);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_CCM_SET_TAG, taglen, nullptr);
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), nonce.data());
    int n = 0;
    // CCM authenticates the payload length in its first block, so the total must be announced
    // before any associated data.
    EVP_EncryptUpdate(ctx, nullptr, &n, nullptr, int(payload.size()));
    if (!assoc.empty())
        EVP_EncryptUpdate(ctx, nullptr, &n, assoc.data(), int(assoc.size()));
    std::vector<uint8_t> out(payload.size() + size_t(taglen));
    // A null input means "length only" to EVP, so an empty payload needs a real pointer.
    static const uint8_t none = 0;
    EVP_EncryptUpdate(ctx, out.data(), &n, payload.empty() ? &none : payload.data(), int(payload.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + n, &n);
    // The tag exists only once the payload has been processed; it goes directly behind the
    // ciphertext.
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_CCM_GET_TAG, taglen, out.data() + payload.size());
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

} // namespace evp
