#pragma once
// Opening and writing one settings file, shared by the readers and writers.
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

// A settings file rewritten whole. The keys the file holds now are carried
// into a new file beside it, where the writer changes them; the new file
// replaces the old one only once it reads back whole and is on disk, so the
// old file stays as it was until then and nobody ever reads half a file. A
// link is written through to its target; no folder is ever made. Every
// character of a text is kept. Each line is carried over as iniTextAsRead
// reads it, and a Warning names each line read otherwise than written or
// dropped; a group or a key line the library would write back otherwise is
// kept as it is, at the end of the file, unless the writer changes its key.
// A UTF-16 file is saved in UTF-8. A file whose last read failed is not written, nor one that would be
// larger than a read takes (IniRead::kMaxBytes).
class IniWrite
{
public:
    explicit IniWrite(const QString &path);
    ~IniWrite();
    IniWrite(const IniWrite &) = delete;
    IniWrite &operator=(const IniWrite &) = delete;

    QSettings &ini() { return *m_ini; }
    // True once the file holds what was written; otherwise a Warning names
    // the file and the reason ("disk full" when it is), and the file is as it
    // was.
    bool commit();

private:
    bool carryOver();
    QSet<QString> settleKeptKeys();
    bool fail(const SettingsReason &reason);
    // The failure for lastWriteFailure() and the write notice.
    void tell(const SettingsReason &reason);

    QString m_target;   // the file named, perhaps a link
    QString m_replaced; // the file the new one replaces: the link's target
    QString m_temp;
    QString m_written; // the new file once the settings library is done with it
    std::unique_ptr<QSettings> m_ini;
    SettingsReason m_refusal; // why the file is not written; nothing is written then
    SettingsReason m_unread;  // why its last read failed, when it did
    QByteArray m_kept; // lines carried over as they are
    QVector<IniText::KeptKey> m_keptKeys;
    QMap<QString, QVariant> m_carried; // the keys carried into the new file, as they read there
    bool m_existed = false;
    struct stat m_was = {}; // the replaced file's owner and mode
    bool m_committed = false;
};

// Removes at start what writes of the settings file `path` left behind when
// they were cut off.
void removeLeftoverWrites(const QString &path);
