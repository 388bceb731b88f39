#include "AppValues.h"

#include "Logger.h"
#include "QUIHelper.h"

#include <QObject>

LOGGING_CATEGORY("main")

QStringList checkDeployKeys()
{
    QStringList problems;
    for (const char *key : {"packetKey", "passwordKey", "packageScrambleTable"}) {
        bool wholeFile = false;
        const QString problem = deployKeyProblem(key, wholeFile);
        if (problem.isEmpty())
            continue;
        problems << problem;
        if (wholeFile)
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
