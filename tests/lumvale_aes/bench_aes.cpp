// AES-128-CBC throughput of the stream library's cipher (the CPU's AES
// instructions and the table-driven code) beside OpenSSL's.
// Run again with OPENSSL_ia32cap="~0x200000200000000" for OpenSSL without
// the AES instructions (the program does that itself for its last table).
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "aes.h"

namespace {

using Clock = std::chrono::steady_clock;

// fn must process exactly bufsize bytes per call. The clock is read only once per 64 calls, so
// that reading it hardly counts for small buffers; at 16384 bytes one batch is 1048576 bytes. The
// last batch may overrun the budget, so the rate uses the time really elapsed.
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

const size_t kSizes[] = {128, 1024, 16384};
// Shared by both contenders; main fills them before any measurement.
uint8_t key[16], iv[16];

// Each frame restarts from the connection's vector, as the transport does.
double openssl(bool encrypt, size_t size)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv, encrypt ? 1 : 0);
    // Without this, EVP would hold back the last block when decrypting, and the two sides would
    // not do equal work.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::vector<uint8_t> in(size, 0x5a), out(size);
    double r = megabytesPerSecond(size, [&] {
        int n = 0;
        // Null cipher and key keep the expanded key, and -1 keeps the direction; only the vector
        // is reset.
        EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, iv, -1);
        EVP_CipherUpdate(ctx, out.data(), &n, in.data(), int(size));
    });
    EVP_CIPHER_CTX_free(ctx);
    return r;
}

// Runs on whichever implementation main selected last; w must be the schedule of a 128-bit key.
double ours(bool encrypt, size_t size, const uint32_t *w)
{
    std::vector<uint8_t> in(size, 0x5a), out(size);
    return megabytesPerSecond(size, [&] {
        if (encrypt)
            aes_encrypt_cbc(in.data(), size, out.data(), w, 128, iv);
        else
            aes_decrypt_cbc(in.data(), size, out.data(), w, 128, iv);
    });
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 0; i < 16; ++i) {
        key[i] = uint8_t(i * 17 + 3);
        iv[i] = uint8_t(i * 5 + 1);
    }
    // The mode in which the program calls itself: it prints the OpenSSL rows alone and returns
    // before it could start another child.
    if (argc > 1 && std::strcmp(argv[1], "--openssl-only") == 0) {
        for (bool enc : {true, false})
            for (size_t size : kSizes)
                std::printf("%-8s %8zu %12.1f\n", enc ? "encrypt" : "decrypt", size, openssl(enc, size));
        return 0;
    }
    uint32_t w[AES_MAX_SCHEDULE_WORDS];
    aes_key_setup(key, w, 128);

    std::printf("AES-128-CBC, MB/s (1 MB = 10^6 bytes)\n");
    std::printf("%-8s %8s %12s %12s %12s %10s %10s\n", "", "buffer", "ours-hw", "ours-table", "openssl", "hw/ossl",
                "table/ossl");
    for (bool enc : {true, false}) {
        for (size_t size : kSizes) {
            // Without the instructions the hardware columns show 0 and the table code is still
            // measured.
            const bool hasHw = aes_set_impl(AES_IMPL_HW) == AES_IMPL_HW;
            double hw = hasHw ? ours(enc, size, w) : 0;
            aes_set_impl(AES_IMPL_TABLE);
            double table = ours(enc, size, w);
            aes_set_impl(AES_IMPL_AUTO);
            double ossl = openssl(enc, size);
            std::printf("%-8s %8zu %12.1f %12.1f %12.1f %10.3f %10.3f\n", enc ? "encrypt" : "decrypt", size, hw,
                        table, ossl, hw / ossl, table / ossl);
        }
    }
    std::fflush(stdout);
    std::printf("\nOpenSSL without the AES instructions, MB/s\n");
    // The child writes to the same stdout, so text still buffered here could otherwise appear
    // after the child's rows.
    std::fflush(stdout);
    // The variable is set for a new process because OpenSSL reads it when it starts up; setting it
    // here would come too late.
    const std::string self = std::string("OPENSSL_ia32cap='~0x200000200000000' '") + argv[0] + "' --openssl-only";
    return std::system(self.c_str()) == 0 ? 0 : 1;
}
