#include "AppValues.h"

#include "AppConfig.h"
#include "Logger.h"
#include "QUIHelper.h"
#include "zd_deploy.h"
#include "zd_logins.h"

#include <QCoreApplication>
#include <QObject>
#include <QRegularExpression>

LOGGING_CATEGORY("main")

namespace {

// The values each file holds, in the order they are read.
const char *const kLoginKeys[] = {"DevUserName", "DevPassword", "StreamProto1UserName", "StreamProto1Password"};
const char *const kDeployKeys[] = {"packetKey", "passwordKey", "packageScrambleTable"};

const QLatin1String kWholeFile("the whole file is unusable: ");

// The reasons the value files give, in their words.
const char *const kReasons[] = {
    QT_TRANSLATE_NOOP("AppValues", "missing from the login file"),
    QT_TRANSLATE_NOOP("AppValues", "missing from the deployment configuration"),
    QT_TRANSLATE_NOOP("AppValues", "too long"),
    QT_TRANSLATE_NOOP("AppValues", "wrong length, expected hex digits for the full value"),
    QT_TRANSLATE_NOOP("AppValues", "not hexadecimal"),
    QT_TRANSLATE_NOOP("AppValues", "refused: the file must be a regular file of this user that only its owner "
                                   "may read (mode 0600)"),
};

QString translated(const char *text)
{
    return QCoreApplication::translate("AppValues", text);
}

QString reason(const QString &what)
{
    if (what.startsWith(kWholeFile))
        return QCoreApplication::translate("AppValues", "the whole file is unusable: %1")
            .arg(reason(what.mid(kWholeFile.size())));
    for (const char *text : kReasons)
        if (what == QLatin1String(text))
            return translated(text);
    static const QLatin1String loginFile("cannot open the login file: ");
    static const QLatin1String deployFile("cannot open the deployment configuration: ");
    if (what.startsWith(loginFile))
        return QCoreApplication::translate("AppValues", "cannot open the login file: %1")
            .arg(systemReason(what.mid(loginFile.size())));
    if (what.startsWith(deployFile))
        return QCoreApplication::translate("AppValues", "cannot open the deployment configuration: %1")
            .arg(systemReason(what.mid(deployFile.size())));
    return what;
}

// A problem line of the value files ("login value [group] key: reason (file)",
// "deployment value "key": reason (file)", or the "values" line of a whole
// file naming all its keys) in the station's language; a line of another
// shape stays as it is.
QString operatorText(const QString &problem)
{
    static const QRegularExpression login(QStringLiteral("^login value(s?) \\[([^\\]]+)\\] ([^:]+): (.*)$"));
    static const QRegularExpression deploy(QStringLiteral("^deployment value(s?) (\"[^\"]+\"(?:, \"[^\"]+\")*): (.*)$"));
    const QRegularExpressionMatch l = login.match(problem);
    const QRegularExpressionMatch d = l.hasMatch() ? QRegularExpressionMatch() : deploy.match(problem);
    if (!l.hasMatch() && !d.hasMatch())
        return problem;
    const QString rest = l.hasMatch() ? l.captured(4) : d.captured(3);
    const QString file = QString::fromLocal8Bit(l.hasMatch() ? zd_logins_path() : zd_deploy_path());
    const QString tail = QStringLiteral(" (%1)").arg(file);
    if (!rest.endsWith(tail))
        return problem;
    const QString what = reason(rest.left(rest.size() - tail.size()));
    if (l.hasMatch()) {
        const char *text = l.captured(1).isEmpty() ? QT_TRANSLATE_NOOP("AppValues", "login value [%1] %2: %3 (%4)")
                                                   : QT_TRANSLATE_NOOP("AppValues", "login values [%1] %2: %3 (%4)");
        return translated(text).arg(l.captured(2), l.captured(3), what, file);
    }
    if (d.captured(1).isEmpty()) {
        QString key = d.captured(2);
        key = key.mid(1, key.size() - 2);
        return QCoreApplication::translate("AppValues", "deployment value \"%1\": %2 (%3)").arg(key, what, file);
    }
    return QCoreApplication::translate("AppValues", "deployment values %1: %2 (%3)").arg(d.captured(2), what, file);
}

// A file that cannot be read lacks every value it holds: its one line, given
// for the first value, is said for all of them and names the whole file.
QString wholeFileProblem(const QString &problem, const QString &firstValue, const QString &allValues)
{
    const QString single = QStringLiteral(" value %1: ").arg(firstValue);
    const int at = problem.indexOf(single);
    if (at < 0)
        return problem;
    return problem.left(at) + QStringLiteral(" values %1: ").arg(allValues) + kWholeFile +
           problem.mid(at + single.size());
}

QString valueList(const char *const *keys, int n, const char *format)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QString::fromLatin1(format).arg(QLatin1String(keys[i]));
    return out.join(QStringLiteral(", "));
}

} // namespace

QStringList checkLoginValues()
{
    bool wholeFile = false;
    QStringList problems = AppConfig::readLogins(&wholeFile);
    if (wholeFile && problems.size() == 1)
        problems[0] = wholeFileProblem(problems[0], QStringLiteral("[logins] %1").arg(QLatin1String(kLoginKeys[0])),
                                       QStringLiteral("[logins] ") + valueList(kLoginKeys, 4, "%1"));
    return problems;
}

QStringList checkDeployKeys()
{
    QStringList problems;
    for (const char *key : kDeployKeys) {
        bool wholeFile = false;
        const QString problem = deployKeyProblem(key, wholeFile);
        if (problem.isEmpty())
            continue;
        if (wholeFile)
            return {wholeFileProblem(problem, QStringLiteral("\"%1\"").arg(QLatin1String(key)),
                                     valueList(kDeployKeys, 3, "\"%1\""))};
        problems << problem;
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
        lines << QObject::tr("%1; see the README, \"%2\"").arg(operatorText(p), section);
    }
    // A warning, as its title says: the station starts all the same.
    QUIHelper::showMessageBoxWarning(
        QObject::tr("Alert"),
        QObject::tr("Cameras cannot be logged in to or fully set up until these installation values are mended:") +
            QLatin1Char('\n') + lines.join(QLatin1Char('\n')),
        0, true);
}
