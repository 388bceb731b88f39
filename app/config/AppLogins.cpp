// The installation's camera login pairs.
#include "AppConfig.h"

#include "zd_logins.h"

#include <string.h>

QStringList AppConfig::readLogins(bool *wholeFile)
{
    // Set before any reading, so that the flag is true only when the file as a whole failed, not
    // when single keys did.
    if (wholeFile)
        *wholeFile = false;
    struct Login
    {
        const char *key;
        QString *value;
    };
    const Login logins[] = {
        {"DevUserName", &DevUserName},
        {"DevPassword", &DevPassword},
        {"StreamProto1UserName", &StreamProto1UserName},
        {"StreamProto1Password", &StreamProto1Password},
    };
    // Emptied first, so a key that fails leaves an empty value and not the one from an earlier
    // call.
    for (const Login &l : logins)
        l.value->clear();
    QStringList problems;
    for (const Login &l : logins) {
        char value[256];
        char err[512];
        const int rc = zd_logins_get("logins", l.key, value, sizeof value, err, sizeof err);
        if (rc == ZD_LOGINS_OK) {
            *l.value = QString::fromUtf8(value);
            // A plain memset of a buffer that is not read again may be optimised away; this call
            // is not.
            explicit_bzero(value, sizeof value);
            continue;
        }
        problems << QString::fromLocal8Bit(err);
        // Without the file none of the pairs can be read: one line is enough.
        if (rc == ZD_LOGINS_NO_FILE || rc == ZD_LOGINS_REFUSED) {
            // Pairs read before the failure are dropped as well.
            for (const Login &other : logins)
                other.value->clear();
            if (wholeFile)
                *wholeFile = true;
            break;
        }
    }
    return problems;
}
