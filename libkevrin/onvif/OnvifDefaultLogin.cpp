/*
 * Supplies the login a new device starts with, read from the login store on first use and then
 * kept for the life of the process.
 */
#include "OnvifDefaultLogin.h"

#include "Logger.h"
#include "zd_logins.h"

#include <cstring>

LOGGING_CATEGORY("kevrin")

namespace {

QString readLoginValue(const char* key)
{
    char value[256] = {};
    char err[512] = {};
    QString out;
    if (zd_logins_get("onvif", key, value, sizeof value, err, sizeof err) == ZD_LOGINS_OK)
        out = QString::fromUtf8(value);
    else
        LOG_WARNING("(onvdev) default login: %s", err);
    // The plain value does not outlive the copy.
    volatile char* wipe = value;
    // Writing through a volatile pointer keeps the compiler from dropping these stores as dead.
    for (size_t i = 0; i < sizeof value; ++i)
        wipe[i] = 0;
    return out;
}

} // namespace

OnvifLogin onvifDefaultLogin()
{
    // A failed read is kept too: its field stays empty until the process restarts.
    static const OnvifLogin login = [] {
        OnvifLogin l;
        l.userName = readLoginValue("UserName");
        l.userPwd = readLoginValue("Password");
        return l;
    }();
    return login;
}
