#pragma once
// Opening and writing one settings file, shared by the readers and writers.
#include <QHash>
#include <QMap>
#include <QSet>
#include <QSettings>
#include <QString>
#include <functional>
#include <memory>
#include <sys/stat.h>

#include "AppConfigReasons.h"
#include "zd_ini_lines.h"
#include "zd_ini_read.h"

// The INI file at `path` (by the path rule) as it is on disk now, UTF-8, for
// reading; one that cannot be read reads as empty, with a Warning naming it,
// and is not written until a later read of it succeeds. Each line is read on
// its own (iniTextAsRead), as a write reads it.
std::unique_ptr<IniRead> openIni(const QString &path);

// A text key's value (`key` within the group open in file.ini()): the text written on its
// line, also when the settings library reads that line as a list (a ","
// outside quotes).
QString textValue(IniRead &file, const QString &key, const QString &fallback = QString());

// The files (by the path rule) whose last read failed, each with the reason.
QMap<QString, SettingsReason> unreadSettings();

// Told each time a write of a settings file is refused or fails, with the
// file and the reason (the operator must learn why a save did nothing);
// `unread` when it is refused because the file's last read failed, the
// reason then being why that read failed.
void setWriteNotice(std::function<void(const QString &file, const SettingsReason &reason, bool unread)> notice);

// A save of a settings file, made in the file's own lines (iniEdited): the
// lines of the keys the writer sets to another value than the file holds, or
// removes, change; every other line stays as it is, so a save that changes
// nothing leaves the file byte for byte as it was. The writer sees the file's
// keys as a start reads them (openIni). The new text goes into a new file
// beside the old one, which it replaces only once that text holds the
// writer's keys and the new file is on disk and reads back as the settings
// library reads the text, every key, the lines the writer does not set
// included (a removed key's twin `K/` reads from its own line); so the old
// file stays as it was until then and nobody ever reads half a file. A link is written through to its
// target; no folder is ever made. A Warning names each line read otherwise
// than written or not read. A UTF-16 file is saved in UTF-8. A file whose
// last read failed is not written, nor one that would be larger than a read
// takes (IniRead::kMaxBytes).
class IniWrite
{
public:
    explicit IniWrite(const QString &path);
    ~IniWrite();
    IniWrite(const IniWrite &) = delete;
    IniWrite &operator=(const IniWrite &) = delete;

    QSettings &ini() { return *m_ini; }
    // Removes the key named `key` as the settings library keeps it, and only
    // that key: the keys under it (`key/...`, a group named after it) stay,
    // which ini().remove() would take with it. The writer's keys hold the
    // removal: ini() answers for the key with a value of this writer's own
    // until it is set again, and a key set again is written.
    void removeKey(const QString &key);
    // True once the file holds what was written; otherwise a Warning names
    // the file and the reason ("disk full" when it is), and the file is as it
    // was.
    bool commit();

private:
    void readCurrent();
    // Whether `key` is removed (removeKey) and not set again since, `now`
    // being the writer's keys as the library keeps them.
    bool removedIn(const QString &key, const QHash<QString, QVariant> &now) const;
    // Why `edited`, the library's reading of the new text, does not hold the
    // writer's keys; empty when it does.
    SettingsReason writerKeysDiffer(IniRead &edited) const;
    // The keys the writer set anew (to another value than the file holds, or
    // new), each with its value as the settings library writes it; what the
    // library writes for the new ones; and the keys removed. False, with the
    // reason told, when the library could not write them.
    bool writtenAnew(QHash<QString, QByteArray> *values, QByteArray *spelled, QSet<QString> *removed);
    // What the settings library writes for the keys `fill` sets, in UTF-8.
    bool libraryText(const std::function<void(QSettings &)> &fill, QByteArray *text);
    bool fail(const SettingsReason &reason);
    // The failure for lastWriteFailure() and the write notice.
    void tell(const SettingsReason &reason);

    QString m_target;   // the file named, perhaps a link
    QString m_replaced; // the file the new one replaces: the link's target
    QString m_temp;     // the file's keys as read, for the writer
    QStringList m_scratch; // files the settings library wrote the keys set anew to, removed at the end
    QString m_written;  // the new file
    std::unique_ptr<QSettings> m_ini;
    SettingsReason m_refusal; // why the file is not written; nothing is written then
    SettingsReason m_unread;  // why its last read failed, when it did
    QByteArray m_file;        // the file's bytes as read
    QByteArray m_readable;            // its lines as the library is handed them
    std::unique_ptr<IniRead> m_lines; // the same, for the texts on them; read when first asked
    QHash<QString, QVariant> m_read; // each key of the file, under the name the library keeps it
    QSet<QString> m_removedKeys;     // by removeKey
    QVariant m_removal;              // the value a removed key holds in the writer's keys
    bool m_existed = false;
    struct stat m_was = {}; // the replaced file's owner and mode
    bool m_committed = false;
};

// Removes at start what writes of the settings file `path` left behind when
// they were cut off.
void removeLeftoverWrites(const QString &path);
