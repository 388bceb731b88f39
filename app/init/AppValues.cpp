#include "AppValues.h"

#include "Logger.h"
#include "QUIHelper.h"
#include "zd_deploy.h"

#include <QObject>
#include <string.h>

LOGGING_CATEGORY("main")

QStringList checkDeployKeys()
{
    // Each key is 16 bytes, written as 32 hex digits.
    const char *const keys[] = {"packetKey", "passwordKey", "packageScrambleTable"};
    QStringList problems;
    for (const char *key : keys) {
        unsigned char value[16];
        char err[512] = "";
        const int rc = zd_deploy_get_bytes(key, value, sizeof value, err, sizeof err);
        explicit_bzero(value, sizeof value);
        if (rc == ZD_DEPLOY_OK)
            continue;
        problems << QString::fromLocal8Bit(err);
        if (rc == ZD_DEPLOY_NO_FILE || rc == ZD_DEPLOY_REFUSED)
            break;
    }
    return problems;
}

void reportMissingValues(const QStringList &problems)
{
    if (problems.isEmpty())
        return;
    const QString section = QString::fromLatin1(kValuesReadmeSection);
    QStringList lines;
    for (const QString &p : problems) {
        // The log stays in English for whoever reads it later; the box speaks the operator's language.
        LOG_WARNING().noquote() << "(apiit)" << QStringLiteral("%1; see the README, \"%2\"").arg(p, section);
        lines << QObject::tr("%1; see the README, \"%2\"").arg(p, section);
    }
    QUIHelper::showMessageBoxError(
        QObject::tr("Alert"),
        QObject::tr("Cameras cannot be logged in to or fully set up until these installation values are mended:") +
            QLatin1Char('\n') + lines.join(QLatin1Char('\n')),
        0, true);
}
