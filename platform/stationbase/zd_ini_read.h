#pragma once
// One settings file read as it is on disk now, for every reader of the
// station's INI files through QSettings.
//
// QSettings keeps what it parsed of a file for the whole process and parses
// the file again only when its size or its modification time (to the
// millisecond) has changed, so a file rewritten at the same size within one
// millisecond would read as its earlier version. Here the file's bytes are
// read at once, and QSettings parses a private copy of them under a name never
// used before in this process, so every read gives what the file holds now.
#include <QByteArray>
#include <QSettings>
#include <QString>
#include <memory>

#include "zd_export.h"

// The file's bytes as they are now, read without blocking (a FIFO in its place
// does not hang the reader), from a regular file of at most `maxBytes` only;
// nothing when it is missing (`exists` false) or cannot be read (`error` then
// says why).
ZD_EXPORT QByteArray readIniBytes(const QString &path, qint64 maxBytes, bool *exists, QString *error);

class ZD_EXPORT IniRead
{
public:
    // Larger than any settings file the station reads, by far.
    static constexpr qint64 kMaxBytes = 64LL * 1024 * 1024;

    // Reads the file at `path` now, as UTF-8. A missing file reads as an
    // empty one. A file that cannot be read (no access, not a regular file,
    // more than `maxBytes`) reads as an empty one too, and error() says why.
    explicit IniRead(const QString &path, qint64 maxBytes = kMaxBytes);
    ~IniRead();
    IniRead(const IniRead &) = delete;
    IniRead &operator=(const IniRead &) = delete;

    // For reading only: the file itself is never written through it.
    QSettings &ini() { return *m_ini; }
    bool exists() const { return m_exists; }
    // Why the file could not be read; empty when it was read or is missing.
    const QString &error() const { return m_error; }

private:
    QString m_copy;
    std::unique_ptr<QSettings> m_ini;
    bool m_exists = false;
    QString m_error;
};
