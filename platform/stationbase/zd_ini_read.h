#pragma once
// One settings file read as it is on disk now, for every reader of the
// station's INI files through QSettings.
//
// QSettings keeps what it parsed of a file for the whole process and parses
// the file again only when its size or its modification time (to the
// millisecond) has changed, so a file rewritten at the same size within one
// millisecond would read as its earlier version. Here the file's bytes are
// read at once into an anonymous memory file of this process alone, which
// QSettings parses with a modification time never given before in this
// process, so every read gives what the file holds now, and no name or
// folder another user could take, fill or read is involved. QSettings is
// handed that file by its name under /proc/self/fd; where the name does not
// lead to it (no /proc in a container or chroot), the file counts as one that
// cannot be read, never as an empty one.
#include <QByteArray>
#include <QSettings>
#include <QString>
#include <memory>

#include "zd_export.h"

// Why a file could not be read: a code with its parameters, beside the
// English text of the error, for a reader that says it in another language.
struct ZD_EXPORT IniReadFailure
{
    enum Kind {
        None,
        System,
        NotRegularFile,
        LargerThan,
        NotUtf16,
        NoMemory,
        CopyUnreachable,
        CopyIsAnotherFile,
        CopyNotOpened
    };
    Kind kind = None;
    int error = 0;    // errno of System, NoMemory and CopyUnreachable
    qint64 bytes = 0; // the bound of LargerThan
    QString name;     // the copy's name of CopyIsAnotherFile and CopyNotOpened
    // The English text, as the log gives it.
    QString text() const;
};

// The file's bytes as they are now, read without blocking (a FIFO in its place
// does not hang the reader), from a regular file of at most `maxBytes` only;
// nothing when it is missing (`exists` false) or cannot be read (`error` then
// says why, and `failure`, when given, as a code).
ZD_EXPORT QByteArray readIniBytes(const QString &path, qint64 maxBytes, bool *exists, QString *error,
                                  IniReadFailure *failure = nullptr);

// Removes the copies for reading that stations before this one made in the
// shared memory and temporary folders ("zendrel-ini-<pid>-<n>.ini") and left
// there when they were killed: only this user's, of processes that no longer
// run. Returns how many were removed.
ZD_EXPORT int removeOldReadCopies();

// The folder under which QSettings is handed the copy's descriptor:
// "/proc/self/fd" unless a test sets another, before any read, to read as a
// station without /proc does.
ZD_EXPORT void setIniReadDescriptorFolder(const char *folder);

class ZD_EXPORT IniRead
{
public:
    // Far larger than any settings file the station writes (a few hundred
    // KiB with every plan the editor allows), so a stray file read costs
    // neither seconds nor much memory.
    static constexpr qint64 kMaxBytes = 4LL * 1024 * 1024;

    // Reads the file at `path` now, as UTF-8, the whole file at once, as
    // its key list reads it (no group hides another's keys from a value
    // asked for first). A missing file reads as an empty one. A file that cannot be read (no access, not a regular file,
    // more than `maxBytes`) reads as an empty one too, and error() says why.
    // With `eachLineAlone`, its lines are read as iniTextAsRead reads them,
    // so that no line can hide the lines after it, and a UTF-16 file as the
    // text it is (one that is not UTF-16 after all cannot be read).
    explicit IniRead(const QString &path, qint64 maxBytes = kMaxBytes, bool eachLineAlone = false);
    // Parses `text` as the contents of an INI file.
    explicit IniRead(const QByteArray &text);
    ~IniRead();
    IniRead(const IniRead &) = delete;
    IniRead &operator=(const IniRead &) = delete;

    // For reading only: the file itself is never written through it.
    QSettings &ini() { return *m_ini; }
    // The same file with every value as the text it holds: "@Point(...)",
    // "@Variant(...)" and the other "@" forms are not converted, so a reader
    // can tell what a converted value was made from. Parsed when first asked.
    QSettings &texts();
    // The value of `key` (its whole name) as the text written on its line:
    // a "," outside quotes is a character of it, not a list's separator.
    QString lineText(const QString &key);
    bool exists() const { return m_exists; }
    // Why the file could not be read; empty when it was read or is missing.
    const QString &error() const { return m_error; }
    // The same as a code with its parameters.
    const IniReadFailure &failure() const { return m_failure; }

private:
    void parse(const QByteArray &bytes);

    int m_fd = -1;
    std::unique_ptr<QSettings> m_ini;
    std::unique_ptr<IniRead> m_texts;
    std::unique_ptr<IniRead> m_lineTexts;
    bool m_exists = false;
    QString m_error;
    IniReadFailure m_failure;
};
