#include "AppSettingsNotice.h"

#include "AppConfigFile.h"
#include "AppConfigReasons.h"
#include "QUIHelper.h"

#include <QCoreApplication>
#include <QObject>
#include <QStringList>

namespace {

QString translated(const char *text)
{
    return QCoreApplication::translate("AppSettingsNotice", text);
}

// Set on the GUI thread once the station ends on a signal.
bool boxesEnded = false;
// Set on the GUI thread while the close's saves run: one line per file not saved.
bool holding = false;
QStringList held;

void refused(const QString &file, const SettingsReason &why, bool unread)
{
    if (holding) {
        const QString reason =
            unread ? translated(QT_TRANSLATE_NOOP("AppSettingsNotice", "it could not be read (%1), and this run used "
                                                                       "the defaults in its place"))
                         .arg(why.shown())
                   : why.shown();
        held << translated(QT_TRANSLATE_NOOP("AppSettingsNotice", "%1: %2")).arg(file, reason);
        return;
    }
    // Any other refusal, an unread file's too, is named in the one box of the save that met it.
}

} // namespace

void reportUnreadSettings()
{
    setWriteNotice(refused);
    const QMap<QString, SettingsReason> unread = unreadSettings();
    if (unread.isEmpty() || boxesEnded)
        return;
    QStringList lines;
    for (auto it = unread.constBegin(); it != unread.constEnd(); ++it)
        lines << QStringLiteral("%1 (%2)").arg(it.key(), it.value().shown());
    QUIHelper::showMessageBoxWarning(
        QObject::tr("Alert"),
        translated(QT_TRANSLATE_NOOP("AppSettingsNotice",
                                     "These settings files could not be read. This run uses the defaults in their "
                                     "place, and they are not saved until they can be read:")) +
            QLatin1Char('\n') + lines.join(QLatin1Char('\n')),
        0, true);
}

void holdSaveRefusals()
{
    holding = true;
    held.clear();
}

void showSaveRefusals()
{
    holding = false;
    if (held.isEmpty() || boxesEnded)
        return;
    QUIHelper::showMessageBoxWarning(
        QObject::tr("Alert"),
        translated(QT_TRANSLATE_NOOP("AppSettingsNotice",
                                     "These settings files are not saved, and each keeps what it held:")) +
            QLatin1Char('\n') + held.join(QLatin1Char('\n')),
        0, true);
    held.clear();
}

void endSettingsBoxes()
{
    boxesEnded = true;
}
