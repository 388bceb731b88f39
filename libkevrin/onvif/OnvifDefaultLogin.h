#pragma once
// The login a new ONVIF device object starts with: an installation value of
// group [onvif] (keys UserName, Password) in the station's login file.
#include <QString>

struct OnvifLogin {
    QString userName;
    QString userPwd;
};

// Read once, on first use; empty fields (and one log line naming the file and
// key, never a value) when the file or a key is missing.
OnvifLogin onvifDefaultLogin();
