#pragma once
// How a settings file reaches the disk: the file a write replaces, checked
// writes and flushes, and the reasons a write gives when it fails.
#include <QByteArray>
#include <QString>
#include <functional>
#include <sys/stat.h>

#include "AppConfigReasons.h"

namespace configdisk {

// `path` as the system calls take it.
QByteArray local(const QString &path);

// The file that a write to `path` replaces: the end of its chain of symbolic
// links, so that a link stays a link and its target gets the new text. Empty,
// with `why` set, when the chain does not end.
QString writeTarget(const QString &path, SettingsReason *why);

// Why `path` (with the status `st`) may not be replaced: not a plain file, of
// another user, or without its owner's write bit; empty when it may.
SettingsReason replaceRefusal(const struct stat &st);

// The reason for errno `error` in a Warning; a full disk says so.
SettingsReason reasonOf(int error);

// A new file `path` holding `text` (mode 0666 less the umask); no reason,
// or the reason it could not be written whole.
SettingsReason writeNewFile(const QString &path, const QByteArray &text);

// Room for a new file of up to `bytes` (and a lock file) in the folder of
// `scratch`, a name of the writer's own, removed again: no reason, or
// the reason there is none.
SettingsReason reserveRoom(const QString &scratch, qint64 bytes);

// Why a folder refused a file: its access, else a full disk, else `otherwise`.
SettingsReason folderRefusal(const QString &folder, const SettingsReason &otherwise);

// `path` given the owner and mode of `was` (when not null) and flushed.
SettingsReason settleFile(const QString &path, const struct stat *was);

// Why no file can be written in `folder`, which a write never makes: it
// does not exist or is not a folder (naming it); empty when it is one.
SettingsReason missingFolder(const QString &folder);

// The file `path`, which the writer alone knows, given the text `change`
// makes of its text; no reason, or the reason it could not be.
SettingsReason rewriteFile(const QString &path, const std::function<QByteArray(const QByteArray &)> &change);

// Flushes the folder, so that a rename in it reaches the disk.
SettingsReason flushFolder(const QString &folder);

// A name of its own beside `target` for each new file of a write; the names
// carry the process id, so that leftovers can be told apart.
QString newFileName(const QString &target);

// Removes what writes of `target` left when they were cut off (the names of
// newFileName() and the files made beside them), except those of a process
// that still runs. Returns how many were removed.
int removeLeftovers(const QString &target);

} // namespace configdisk
