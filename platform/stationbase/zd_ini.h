#pragma once
// The one small INI reader behind the station's value files (deployment values,
// login values). Internal to this library.
#include <string>

namespace zd_ini {

enum class Found { Value, NoFile, NoKey };

// Looks up `key` in `[group]` (any group when group is null) of the file at
// `path`. Lines over 4096 characters and files over 1000 lines are not read
// past; the value is the text after '=' without surrounding blanks.
Found lookup(const std::string &path, const char *group, const char *key, std::string *value);

// `config/<name>` in the folder of the running program.
std::string besideProgram(const char *name);

} // namespace zd_ini
