/*
 * Both readers build a local IniRead, given kIniFileMax, for one call, so no settings object
 * outlives it; one looks keys up inside a group, the other by a full path.
 */
#include "UpdateIni.h"

#include "DownloadFolder.h"
#include "zd_ini_read.h"

void readVersionIni(const QString &path, const QString &application, QString *version, QString *url)
{
    IniRead file(path, kIniFileMax);
    QSettings &ini = file.ini();
    ini.beginGroup(application);
    *version = ini.value(QStringLiteral("version")).toString();
    *url = ini.value(QStringLiteral("url")).toString();
    ini.endGroup();
}

QString readConfigIniMinFirmware(const QString &path)
{
    IniRead file(path, kIniFileMax);
    return file.ini().value(QStringLiteral("Common/ipc_min_fw_for_vukc_v2"), QString()).toString();
}
