#include "AppSettingsNotice.h"

#include "AppConfigFile.h"
#include "AppValues.h"
#include "QUIHelper.h"

#include <QCoreApplication>
#include <QObject>
#include <QRegularExpression>
#include <QStringList>

namespace {

QString translated(const char *text)
{
    return QCoreApplication::translate("AppSettingsNotice", text);
}

// A reason of the settings reader, in the station's language.
QString operatorReason(const QString &why)
{
    static const QRegularExpression larger(QStringLiteral("^larger than (\\d+) bytes$"));
    static const QLatin1String noMemory("no memory for reading: ");
    static const QLatin1String noProc("cannot reach its copy for reading through /proc: ");
    if (why == QLatin1String("not a regular file"))
        return translated(QT_TRANSLATE_NOOP("AppSettingsNotice", "not a regular file"));
    const QRegularExpressionMatch m = larger.match(why);
    if (m.hasMatch())
        return translated(QT_TRANSLATE_NOOP("AppSettingsNotice", "larger than %1 bytes")).arg(m.captured(1));
    if (why.startsWith(noMemory))
        return translated(QT_TRANSLATE_NOOP("AppSettingsNotice", "no memory for reading: %1"))
            .arg(systemReason(why.mid(noMemory.size())));
    if (why.startsWith(noProc))
        return translated(QT_TRANSLATE_NOOP("AppSettingsNotice", "cannot reach its copy for reading through /proc: %1"))
            .arg(systemReason(why.mid(noProc.size())));
    return systemReason(why);
}

// Set on the GUI thread once the station ends on a signal.
bool boxesEnded = false;

void refused(const QString &file, const QString &why)
{
    if (boxesEnded)
        return;
    QUIHelper::showMessageBoxWarning(
        QObject::tr("Alert"),
        translated(QT_TRANSLATE_NOOP("AppSettingsNotice",
                                     "%1 is not saved: it could not be read (%2). This run uses the defaults in its "
                                     "place; make the file readable and start the station again."))
            .arg(file, operatorReason(why)),
        0, true);
}

} // namespace

void reportUnreadSettings()
{
    setUnreadNotice(refused);
    const QMap<QString, QString> unread = unreadSettings();
    if (unread.isEmpty() || boxesEnded)
        return;
    QStringList lines;
    for (auto it = unread.constBegin(); it != unread.constEnd(); ++it)
        lines << QStringLiteral("%1 (%2)").arg(it.key(), operatorReason(it.value()));
    QUIHelper::showMessageBoxWarning(
        QObject::tr("Alert"),
        translated(QT_TRANSLATE_NOOP("AppSettingsNotice",
                                     "These settings files could not be read. This run uses the defaults in their "
                                     "place, and they are not saved until they can be read:")) +
            QLatin1Char('\n') + lines.join(QLatin1Char('\n')),
        0, true);
}

void endSettingsBoxes()
{
    boxesEnded = true;
}
