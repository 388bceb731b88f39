#pragma once
// A save of a settings file made in the file's own lines: only the lines of
// the keys it sets or removes change, every other line stays where it is,
// byte for byte.
#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include "zd_ini_names.h"

// `file` (its bytes as on disk, named) with each key of `values` set to its
// value (the text after "=" as the settings library writes it, in UTF-8) and
// the keys of `removed` gone. `spelled` is what the library writes for the
// keys of `values` that the file does not hold: their group lines and names
// as it spells them. Keys are named as the library keeps them (IniNamedLines).
//
// A key set anew takes the place of its last line, with that line's own name
// and the new value; its other lines go. A key the file does not hold goes
// at the end of the last group it would be read in (after that group's last
// key), or, where the file has no such group, in a group of its own at the
// end of the file. A removed key loses its lines, and a group whose keys were
// all removed loses its group line and blank lines too. A UTF-16 file comes
// back in UTF-8. The file is decoded as it was: a file that did not begin
// with a byte-order mark does not begin with one, and a UTF-8 one stays.
QByteArray iniEdited(const IniNamedLines &file, const QHash<QString, QByteArray> &values, const IniNamedLines &spelled,
                     const QSet<QString> &removed);
