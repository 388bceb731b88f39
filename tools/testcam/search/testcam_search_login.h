#pragma once
// The login a set-up request carries: user name and the password encrypted
// with the key the camera shares with the station.
#include <string>

namespace testcam {

// true when user matches and the encrypted password decrypts to password.
bool setupLoginMatches(const char *user, const char *passwordEnc, const char *encKey, const std::string &wantUser,
                       const std::string &wantPassword);

} // namespace testcam
