#pragma once
// The one small INI reader behind the station's value files (deployment values,
// login values). Internal to this library.
#include <string>

namespace zd_ini {

enum class Found { Value, NoFile, NoKey, Refused };

// Looks up `key` in `[group]` (any group when group is null) of the file at
// `path`. The file holds keys shared with cameras or logins, so it is read
// only when the opened file is a regular file of this user that group and
// others may neither read nor write (Refused otherwise; the check is made on
// the open file, so the file checked is the file read). `why` (if given) gets
// the reason for NoFile. Lines over 4096 characters and files over 1000 lines
// are not read past; the value is the text after '=' without surrounding blanks.
// A UTF-8 byte-order mark, CR line ends and a group line without "]" are read
// as the settings files' reader reads them.
Found lookup(const std::string &path, const char *group, const char *key, std::string *value,
             std::string *why = nullptr);

// Why a file was Refused, the same words for every value file.
constexpr const char *kRefusedText =
    "refused: the file must be a regular file of this user that only its owner may read (mode 0600)";

// `config/<name>` in the folder of the running program.
std::string besideProgram(const char *name);

} // namespace zd_ini
