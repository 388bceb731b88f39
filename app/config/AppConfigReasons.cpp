/*
 * Turns the failure of reading or writing a settings file into a sentence, either in the source
 * wording for the log or translated for the screen. A reason keeps only a code, an argument, a
 * system error number and perhaps a cause; no text is built until log() or shown() asks for it.
 * Both go through textOf(), which takes the wording from one of two tables: system errors by their
 * errno value, the rest by their code. A cause is worded by the same path and put inside the outer
 * sentence, so a chain of reasons reads as one line in one language.
 */
#include "AppConfigReasons.h"

#include "zd_ini_read.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>

namespace {

struct SystemReason
{
    int code;
    const char *text;
};

// QT_TRANSLATE_NOOP only marks a text for the translation catalogue and leaves it as it is; the
// lookup happens in systemText(), which must name the same context, "AppValues".
const SystemReason kSystemReasons[] = {
    {ENOENT, QT_TRANSLATE_NOOP("AppValues", "no such file or folder")},
    {EACCES, QT_TRANSLATE_NOOP("AppValues", "permission denied")},
    {EPERM, QT_TRANSLATE_NOOP("AppValues", "operation not permitted")},
    {ENOTDIR, QT_TRANSLATE_NOOP("AppValues", "a part of the path is not a folder")},
    {ELOOP, QT_TRANSLATE_NOOP("AppValues", "too many symbolic links")},
    {ENAMETOOLONG, QT_TRANSLATE_NOOP("AppValues", "file name too long")},
    {EMFILE, QT_TRANSLATE_NOOP("AppValues", "too many open files")},
    {ENFILE, QT_TRANSLATE_NOOP("AppValues", "too many open files")},
    {EIO, QT_TRANSLATE_NOOP("AppValues", "input/output error")},
    {ENOMEM, QT_TRANSLATE_NOOP("AppValues", "not enough memory")},
};

// A reason's text, for the log and the catalogue, and what it is given: the
// argument as %1 when it names one, then the cause.
struct Shape
{
    SettingsReason::Code code;
    const char *text;
    // The argument fills %1.
    bool namesArg;
    // The cause fills the next free place: %2 after an argument, otherwise %1.
    bool endsInCause;
};

// The two flags of a row must match the places in its text, as in "its folder %1: %2" with both
// true; a place without its flag would stay in the sentence as a bare "%1". A code without a row
// gets an empty text.
const Shape kShapes[] = {
    // The reader's.
    {SettingsReason::NotRegularFile, QT_TRANSLATE_NOOP("AppSettingsNotice", "not a regular file"), false, false},
    {SettingsReason::LargerThan, QT_TRANSLATE_NOOP("AppSettingsNotice", "larger than %1 bytes"), true, false},
    {SettingsReason::NotUtf16,
     QT_TRANSLATE_NOOP("AppSettingsNotice", "its text is not the UTF-16 its byte-order mark announces"), false, false},
    {SettingsReason::NoMemoryForReading, QT_TRANSLATE_NOOP("AppSettingsNotice", "no memory for reading: %1"), false,
     true},
    {SettingsReason::CopyUnreachable,
     QT_TRANSLATE_NOOP("AppSettingsNotice", "cannot reach its copy for reading through /proc: %1"), false, true},
    {SettingsReason::CopyIsAnotherFile, QT_TRANSLATE_NOOP("AppSettingsNotice", "%1 is another file"), true, false},
    {SettingsReason::CopyNotOpened, QT_TRANSLATE_NOOP("AppSettingsNotice", "%1 could not be opened"), true, false},
    // The writer's.
    {SettingsReason::Unread,
     QT_TRANSLATE_NOOP("AppSettingsNotice", "it could not be read (%1); it is not written until a read of it succeeds"),
     false, true},
    {SettingsReason::WouldBeLarger,
     QT_TRANSLATE_NOOP("AppSettingsNotice", "it would be larger than %1 bytes, more than a start reads"), true, false},
    {SettingsReason::DiskFull, QT_TRANSLATE_NOOP("AppSettingsNotice", "disk full"), false, false},
    {SettingsReason::NoAccess, QT_TRANSLATE_NOOP("AppSettingsNotice", "no access"), false, false},
    {SettingsReason::NotPlainFile, QT_TRANSLATE_NOOP("AppSettingsNotice", "it is not a plain file"), false, false},
    {SettingsReason::OtherUser, QT_TRANSLATE_NOOP("AppSettingsNotice", "it belongs to another user"), false, false},
    {SettingsReason::ReadOnly, QT_TRANSLATE_NOOP("AppSettingsNotice", "it is read-only, mode %1"), true, false},
    {SettingsReason::FolderMissing, QT_TRANSLATE_NOOP("AppSettingsNotice", "its folder %1 does not exist"), true,
     false},
    {SettingsReason::FolderError, QT_TRANSLATE_NOOP("AppSettingsNotice", "its folder %1: %2"), true, true},
    {SettingsReason::NotAFolder, QT_TRANSLATE_NOOP("AppSettingsNotice", "%1 is not a folder"), true, false},
    {SettingsReason::CannotKeepOwner, QT_TRANSLATE_NOOP("AppSettingsNotice", "cannot keep its owner: %1"), false, true},
    {SettingsReason::CannotKeepMode, QT_TRANSLATE_NOOP("AppSettingsNotice", "cannot keep its mode: %1"), false, true},
    {SettingsReason::CannotReplace, QT_TRANSLATE_NOOP("AppSettingsNotice", "cannot replace it: %1"), false, true},
    {SettingsReason::FolderNotFlushed,
     QT_TRANSLATE_NOOP("AppSettingsNotice", "it was replaced, but its folder was not flushed: %1"), false, true},
    {SettingsReason::FormatError, QT_TRANSLATE_NOOP("AppSettingsNotice", "format error"), false, false},
    {SettingsReason::NotReadBack, QT_TRANSLATE_NOOP("AppSettingsNotice", "the new file could not be read back"), false,
     false},
    {SettingsReason::KeyDiffers, QT_TRANSLATE_NOOP("AppSettingsNotice", "key %1 did not read back as written"), true,
     false},
    {SettingsReason::KeyNotWritten, QT_TRANSLATE_NOOP("AppSettingsNotice", "key %1 read back but was not written"),
     true, false},
};

// The result points into the static table, so it stays valid; it is null for a code without a row,
// System among them.
const Shape *shapeOf(SettingsReason::Code code)
{
    for (const Shape &s : kShapes)
        if (s.code == code)
            return &s;
    return nullptr;
}

// The system's reason for `error` in the station's language, else in the system's words.
QString systemText(int error, bool translated)
{
    // Copied into a QString at once, because a later strerror() call may overwrite its buffer.
    const QString own = QString::fromLocal8Bit(std::strerror(error));
    if (!translated)
        return own;
    for (const SystemReason &r : kSystemReasons)
        if (r.code == error) {
            const QString text = QCoreApplication::translate("AppValues", r.text);
            // translate() hands back the source text when the catalogue has no entry, so an
            // unchanged text counts as untranslated and the system's own words, which may follow
            // the locale, are used instead.
            return text == QLatin1String(r.text) ? own : text;
        }
    return own;
}

} // namespace

// Works back from a finished system text to its errno by comparing it with what strerror() gives
// now for each code in the table. This matches only if `why` was made under the same locale; a
// text that matches none is returned unchanged.
QString systemReason(const QString &why)
{
    for (const SystemReason &r : kSystemReasons)
        if (why == QString::fromLocal8Bit(std::strerror(r.code)))
            return systemText(r.code, true);
    return why;
}

SettingsReason::SettingsReason(Code code, const QString &arg) : m_code(code), m_arg(arg) {}

SettingsReason::SettingsReason(Code code, const QString &arg, const SettingsReason &cause) : m_code(code), m_arg(arg)
{
    // An empty cause is not stored, so m_cause is null exactly when there is nothing to add. The
    // stored copy is const, so copies of a reason can share it.
    if (!cause.isEmpty())
        m_cause = std::make_shared<const SettingsReason>(cause);
}

SettingsReason SettingsReason::system(int error)
{
    SettingsReason reason(System);
    reason.m_error = error;
    return reason;
}

// None gives an empty reason. A new kind needs its own case here: without one it would also fall
// through to the empty reason and look like no failure.
SettingsReason SettingsReason::ofRead(const IniReadFailure &failure)
{
    switch (failure.kind) {
    case IniReadFailure::None:
        break;
    case IniReadFailure::System:
        return system(failure.error);
    case IniReadFailure::NotRegularFile:
        return SettingsReason(NotRegularFile);
    case IniReadFailure::LargerThan:
        // Kept as plain digits, so 4096 reads "larger than 4096 bytes".
        return SettingsReason(LargerThan, QString::number(failure.bytes));
    case IniReadFailure::NotUtf16:
        return SettingsReason(NotUtf16);
    case IniReadFailure::NoMemory:
        return SettingsReason(NoMemoryForReading, QString(), system(failure.error));
    case IniReadFailure::CopyUnreachable:
        return SettingsReason(CopyUnreachable, QString(), system(failure.error));
    case IniReadFailure::CopyIsAnotherFile:
        // Two levels, so that the general failure comes first and the detail follows: "cannot
        // reach its copy for reading through /proc: NAME is another file", NAME being
        // failure.name.
        return SettingsReason(CopyUnreachable, QString(), SettingsReason(CopyIsAnotherFile, failure.name));
    case IniReadFailure::CopyNotOpened:
        return SettingsReason(CopyUnreachable, QString(), SettingsReason(CopyNotOpened, failure.name));
    }
    return SettingsReason();
}

// The error numbers that have a wording of their own here, in table order; two of them, EMFILE and
// ENFILE, share one text.
QVector<int> SettingsReason::translatedErrors()
{
    QVector<int> errors;
    for (const SystemReason &r : kSystemReasons)
        errors << r.code;
    return errors;
}

namespace {

// Words one reason and, through the cause's own log() or shown(), the reasons below it. For
// example, Unread caused by LargerThan with "4096" gives "it could not be read (larger than 4096
// bytes); it is not written until a read of it succeeds".
QString textOf(const SettingsReason &reason, const SettingsReason *cause, const QString &arg, int error,
               bool translated)
{
    // Must come before the table lookup, since System has no row and would end as an empty text.
    if (reason.code() == SettingsReason::System)
        return systemText(error, translated);
    const Shape *shape = shapeOf(reason.code());
    if (!shape)
        return QString();
    const QString text = translated ? QCoreApplication::translate("AppSettingsNotice", shape->text)
                                    : QString::fromLatin1(shape->text);
    // Without a cause this is empty, and a text that ends in one then stops after its colon.
    const QString end = cause ? (translated ? cause->shown() : cause->log()) : QString();
    // All parts at once: a part may hold "%2" itself.
    if (shape->namesArg && shape->endsInCause)
        return text.arg(arg, end);
    if (shape->namesArg)
        return text.arg(arg);
    // A text without places is returned as it is, since QString::arg() warns when it finds nothing
    // to replace.
    return shape->endsInCause ? text.arg(end) : text;
}

} // namespace

QString SettingsReason::log() const
{
    return textOf(*this, m_cause.get(), m_arg, m_error, false);
}

// Translated at each call, so a stored reason appears in the language installed when it is shown,
// not when the failure happened.
QString SettingsReason::shown() const
{
    return textOf(*this, m_cause.get(), m_arg, m_error, true);
}
