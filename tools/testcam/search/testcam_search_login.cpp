#include "testcam_search_login.h"

#include <string.h>

#include "vukc_api.h"

namespace testcam {

namespace {

// Compares without stopping at the first difference, so the time taken tells
// nothing about how much of a guess was right.
bool sameText(const char *a, size_t alen, const std::string &b)
{
    unsigned diff = alen != b.size();
    for (size_t i = 0; i < b.size(); ++i)
        diff |= unsigned(uint8_t(i < alen ? a[i] : 0) ^ uint8_t(b[i]));
    return diff == 0;
}

} // namespace

bool setupLoginMatches(const char *user, const char *passwordEnc, const char *encKey, const std::string &wantUser,
                       const std::string &wantPassword)
{
    if (!user || !passwordEnc || !encKey || wantPassword.empty())
        return false;
    char enc[VUK_PASSWORD_ENC_BUF_LEN] = {0};
    char key[VUK_ENC_KEY_BUF_LEN] = {0};
    const size_t encLen = strlen(passwordEnc), keyLen = strlen(encKey);
    if (encLen == 0 || encLen >= sizeof enc || keyLen == 0 || keyLen >= sizeof key)
        return false;
    memcpy(enc, passwordEnc, encLen);
    memcpy(key, encKey, keyLen);
    char plain[VUK_PASSWORD_DEC_BUF_LEN] = {0};
    bool ok = vuk_decrypt_password(enc, plain, key) == VUK_OK;
    plain[sizeof plain - 1] = '\0';
    ok = sameText(plain, strlen(plain), wantPassword) && ok;
    ok = sameText(user, strlen(user), wantUser) && ok;
    // The password does not stay behind in memory.
    volatile char *p = plain;
    for (size_t i = 0; i < sizeof plain; ++i)
        p[i] = 0;
    return ok;
}

} // namespace testcam
