#pragma once
// A switch for tests of the library's callers: it makes every later widget's
// init or start fail, makes the stream queries answer true, and makes start
// announce the viewer limit a given number of times. Off by default.
#include "Melvane.h"

struct MELVANE_EXPORT MelvaneTestSwitch
{
    bool failInit = false;
    bool failStart = false;
    bool streamFlags = false;      // isOpenStreamTimeout, isStreamExceedMax, isReadStreamTimeout
    int connExceedMaxNotices = 0;  // sig_connExceedMax emitted this often after start()

    static void set(const MelvaneTestSwitch &s);
    static void clear();
    static MelvaneTestSwitch current();
};
