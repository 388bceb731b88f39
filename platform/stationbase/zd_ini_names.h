#pragma once
// The names the settings library gives the lines of a file: the group each
// line is in and each key line's whole key. The library itself is asked, on
// the lines as the station hands them to it, so a name is the library's for
// every byte of it (escapes with signs, blanks or NUL, a NUL in a group
// line, groups spelled "general"); nothing here repeats its grammar.
#include <QByteArray>
#include <QString>
#include <QVector>

#include "zd_export.h"
#include "zd_ini_lines.h"
#include "zd_ini_read.h"

// One line of a file with its names.
struct IniNamedLine
{
    IniLineAt at;
    // The group the line is in (a group line: the one it opens), as the
    // prefix the library gives its keys: "" outside any group, else the name
    // as the library reads it with a "/" after it.
    QString section;
    // A key line's name as the library keeps its value: the section and the
    // key's own name as it reads it, as they stand (a doubled, leading or
    // trailing "/" included).
    QString key;
};

class ZD_EXPORT IniNamedLines
{
public:
    // Every line of `file` (as IniLines reads it), named. Linear in its size:
    // the library parses two short texts made of the group lines and of the
    // key lines' names.
    explicit IniNamedLines(const QByteArray &file);

    const IniLines &file() const { return m_file; }
    const QVector<IniNamedLine> &lines() const { return m_lines; }
    // Why the library could not be asked (no memory for its copy, no /proc);
    // None when every line is named.
    const IniReadFailure &failure() const { return m_failure; }

private:
    IniLines m_file;
    QVector<IniNamedLine> m_lines;
    IniReadFailure m_failure;
};
