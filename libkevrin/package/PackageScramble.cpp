#include "PackageScramble.h"

#include "zd_deploy.h"

#include <mutex>
#include <string.h>

namespace {

constexpr size_t kTableSize = 16;

// zd_deploy_get_bytes shares its path buffer between callers; checks of
// several threads read the table one after the other.
std::mutex g_deployReadLock;

} // namespace

bool packageScramble(char *data, qint64 length, QString *error)
{
    unsigned char table[kTableSize];
    char err[512] = "";
    int rc;
    {
        std::lock_guard<std::mutex> l(g_deployReadLock);
        rc = zd_deploy_get_bytes("packageScrambleTable", table, sizeof table, err, sizeof err);
    }
    if (rc != ZD_DEPLOY_OK) {
        if (error)
            *error = QString::fromLocal8Bit(err[0] ? err : "package scramble table unavailable");
        explicit_bzero(table, sizeof table);
        return false;
    }
    for (qint64 i = 0; i < length; ++i)
        data[i] = char(static_cast<unsigned char>(data[i]) ^ table[i % qint64(kTableSize)]);
    explicit_bzero(table, sizeof table);
    return true;
}
