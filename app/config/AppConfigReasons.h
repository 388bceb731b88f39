#pragma once
// The reasons a file operation, the settings reader and the settings writer
// give in English (for the log), in the station's language for its boxes.
#include <QString>

// The system's reason (strerror, in the process's locale) in the station's
// language; the system's own words where the catalogue has none.
QString systemReason(const QString &why);

// A reason the settings reader or writer gives, in the station's language;
// one of another shape is the system's (systemReason).
QString settingsReason(const QString &why);
