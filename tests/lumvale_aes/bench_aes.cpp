// AES-128-CBC throughput of the stream library's cipher beside OpenSSL's.
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "aes.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename Fn> double megabytesPerSecond(size_t bufsize, Fn fn)
{
    const auto budget = std::chrono::milliseconds(400);
    size_t bytes = 0;
    auto start = Clock::now();
    auto now = start;
    do {
        for (int i = 0; i < 64; ++i)
            fn();
        bytes += 64 * bufsize;
        now = Clock::now();
    } while (now - start < budget);
    double secs = std::chrono::duration<double>(now - start).count();
    return double(bytes) / secs / 1e6;
}

} // namespace

int main()
{
    uint8_t key[16], iv[16];
    for (int i = 0; i < 16; ++i) {
        key[i] = uint8_t(i * 17 + 3);
        iv[i] = uint8_t(i * 5 + 1);
    }
    uint32_t w[AES_MAX_SCHEDULE_WORDS];
    aes_key_setup(key, w, 128);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv);
    EVP_CIPHER_CTX_set_padding(ctx, 0);

    std::printf("AES-128-CBC encryption, MB/s (1 MB = 10^6 bytes)\n");
    std::printf("%8s %12s %12s %8s\n", "buffer", "ours", "openssl", "ratio");
    for (size_t size : {size_t(128), size_t(4096)}) {
        std::vector<uint8_t> in(size, 0x5a), out(size);
        double ours = megabytesPerSecond(size, [&] { aes_encrypt_cbc(in.data(), size, out.data(), w, 128, iv); });
        // Each frame restarts from the connection's vector, as the transport does.
        double ossl = megabytesPerSecond(size, [&] {
            int n = 0;
            EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv);
            EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), int(size));
        });
        std::printf("%8zu %12.1f %12.1f %8.3f\n", size, ours, ossl, ours / ossl);
    }
    EVP_CIPHER_CTX_free(ctx);
    return 0;
}
