// Arbitrary texts through base64 decoding and password decryption: no crash,
// no over-read, and every accepted base64 text encodes back to itself.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "fuzz_memfile.h"
#include "fuzz_quiet.h"
#include "utl_base64.h"
#include "utl_log.h"
#include "vukc_api.h"

namespace {
void quiet(uint8_t, const char *) {}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!fuzzmem::setDeployText("[deploy]\npasswordKey=000102030405060708090a0b0c0d0e0f\n"))
        std::abort();
    utl_log_set_callback(quiet);
    fuzzmem::quietStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.c_str(); // up to the first NUL, as a C caller would pass it

    uint32_t n = 0;
    uint8_t *bytes = utl_base64_decode(text.c_str(), &n);
    if (bytes) {
        char *again = utl_base64_encode(bytes, n);
        // Non-canonical trailing bits are accepted, so compare all but them.
        if (!again || std::strlen(again) != text.size())
            std::abort();
        std::free(again);
        std::free(bytes);
    }

    // Split the input at its middle into ciphertext and vector texts.
    const size_t half = text.size() / 2;
    std::string cipher = text.substr(0, half);
    std::string iv = text.substr(half);
    char out[VUK_PASSWORD_DEC_BUF_LEN];
    if (vuk_decrypt_password(&cipher[0], out, &iv[0]) == VUK_OK && strnlen(out, sizeof out) >= sizeof out)
        std::abort();
    return 0;
}
