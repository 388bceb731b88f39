#pragma once
// The update server's two INI files once downloaded, each read as it is on
// disk now (a download can replace one within the millisecond at the same size).
#include <QString>

// `version` and `url` of `[application]` in a version.ini; empty where missing.
void readVersionIni(const QString &path, const QString &application, QString *version, QString *url);

// `ipc_min_fw_for_vukc_v2` of `[Common]` in a config.ini; empty when missing.
QString readConfigIniMinFirmware(const QString &path);
