#pragma once
// Why a settings file could not be read or written: a code with its
// parameters, which the boxes give in the station's language, beside the
// English text the log gives. Both texts come from one table, so a reason
// reworded there without its translation is caught by a test of every code.
#include <QString>
#include <QVector>
#include <memory>

struct IniReadFailure;

class SettingsReason
{
public:
    enum Code {
        None, // read or written: no reason
        // The system's reason for an errno (the writer's ENOSPC is DiskFull).
        System,
        // The reader's.
        NotRegularFile,
        LargerThan,         // the byte count
        NotUtf16,           // a byte-order mark announces UTF-16 the text is not
        NoMemoryForReading, // ends in the system's reason
        CopyUnreachable,    // ends in the system's reason or one of the two below
        CopyIsAnotherFile,  // the copy's name
        CopyNotOpened,      // the copy's name
        // The writer's.
        Unread, // ends in why the read failed
        WouldBeLarger, // the byte count
        DiskFull,
        NoAccess,
        NotPlainFile,
        OtherUser,
        ReadOnly,      // the mode
        FolderMissing, // the folder
        FolderError,   // the folder; ends in the system's reason
        NotAFolder,    // the path
        CannotKeepOwner,
        CannotKeepMode,
        CannotReplace,
        FolderNotFlushed,
        FormatError,
        NotReadBack,
        KeyDiffers,    // the key
        KeyNotWritten, // the key
        End
    };

    SettingsReason() = default;
    // `arg`: the byte count, mode, folder, key or name the text names;
    // `cause`: the reason the text ends in.
    explicit SettingsReason(Code code, const QString &arg = QString());
    SettingsReason(Code code, const QString &arg, const SettingsReason &cause);
    // The system's reason for `error`.
    static SettingsReason system(int error);
    // Why the reader could not read a file.
    static SettingsReason ofRead(const IniReadFailure &failure);
    // The errors whose system reasons have a text in the station's language.
    static QVector<int> translatedErrors();

    Code code() const { return m_code; }
    bool isEmpty() const { return m_code == None; }
    // In English, as the log gives it.
    QString log() const;
    // In the station's language, for a box.
    QString shown() const;

private:
    Code m_code = None;
    QString m_arg;
    int m_error = 0;
    std::shared_ptr<const SettingsReason> m_cause;
};

// The system's reason (strerror, in the process's locale) in the station's
// language; the system's own words where the catalogue has none.
QString systemReason(const QString &why);
