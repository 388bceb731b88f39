#include "IPCLoginValues.h"

#include "KNetDevice.h"
#include "zd_deploy.h"
#include "zd_logins.h"

#include <QStringList>
#include <string.h>

const char *const kValuesReadmeSection = "Setting up a station";

namespace {

// Why the login file gave no value for key; the value read is wiped. Sets
// wholeFile when the file itself cannot be read, which says it for every key.
QString loginProblem(const char *key, bool &wholeFile)
{
    char value[256];
    char err[512] = "";
    const int rc = zd_logins_get("logins", key, value, sizeof value, err, sizeof err);
    explicit_bzero(value, sizeof value);
    wholeFile = rc == ZD_LOGINS_NO_FILE || rc == ZD_LOGINS_REFUSED;
    if (rc != ZD_LOGINS_OK)
        return QString::fromLocal8Bit(err);
    // Readable now, but empty, or not there when the station started.
    return QStringLiteral("login value [logins] %1: empty for this run (%2)")
        .arg(QLatin1String(key), QString::fromLocal8Bit(zd_logins_path()));
}

} // namespace

QString deployKeyProblem(const char *key, bool &wholeFile)
{
    // Each key is 16 bytes, written as 32 hex digits.
    unsigned char value[16];
    char err[512] = "";
    const int rc = zd_deploy_get_bytes(key, value, sizeof value, err, sizeof err);
    explicit_bzero(value, sizeof value);
    wholeFile = rc == ZD_DEPLOY_NO_FILE || rc == ZD_DEPLOY_REFUSED;
    return rc == ZD_DEPLOY_OK ? QString() : QString::fromLocal8Bit(err);
}

QString missingLoginValues(const QSharedPointer<KNetDevice> &device)
{
    if (!device)
        return QString();
    QStringList missing;
    // The pair initNewDeviceLoginUserPassword gives a camera of its stream protocol.
    const bool perStream = device->getStreamProtocol() == KTRANS_PER_STREAM;
    bool wholeFile = false;
    if (device->getUserName().isEmpty())
        missing << loginProblem(perStream ? "StreamProto1UserName" : "DevUserName", wholeFile);
    if (!wholeFile && device->getPassword().isEmpty())
        missing << loginProblem(perStream ? "StreamProto1Password" : "DevPassword", wholeFile);
    bool keyFile = false;
    const QString key = deployKeyProblem("packetKey", keyFile);
    if (!key.isEmpty())
        missing << key;
    return missing.join(QStringLiteral("; "));
}
