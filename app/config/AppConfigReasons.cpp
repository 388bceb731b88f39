#include "AppConfigReasons.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>
#include <QVector>

#include <cerrno>
#include <cstring>

namespace {

struct SystemReason
{
    int code;
    const char *text;
};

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

// A reason's shape, its text for the catalogue, and how each of its parts is
// put in: 'a' as it is, 's' as the system's reason, 'r' as a settings reason.
struct Shape
{
    const char *pattern;
    const char *text;
    const char *parts;
};

const Shape kShapes[] = {
    // The reader's.
    {"not a regular file", QT_TRANSLATE_NOOP("AppSettingsNotice", "not a regular file"), ""},
    {"larger than (\\d+) bytes", QT_TRANSLATE_NOOP("AppSettingsNotice", "larger than %1 bytes"), "a"},
    {"its text is not the UTF-16 its byte-order mark announces",
     QT_TRANSLATE_NOOP("AppSettingsNotice", "its text is not the UTF-16 its byte-order mark announces"), ""},
    {"no memory for reading: (.*)", QT_TRANSLATE_NOOP("AppSettingsNotice", "no memory for reading: %1"), "s"},
    {"cannot reach its copy for reading through /proc: (.*)",
     QT_TRANSLATE_NOOP("AppSettingsNotice", "cannot reach its copy for reading through /proc: %1"), "s"},
    // The writer's.
    {"it could not be read \\((.*)\\); it is not written until a read of it succeeds",
     QT_TRANSLATE_NOOP("AppSettingsNotice", "it could not be read (%1); it is not written until a read of it succeeds"),
     "r"},
    {"it would be larger than (\\d+) bytes, more than a start reads",
     QT_TRANSLATE_NOOP("AppSettingsNotice", "it would be larger than %1 bytes, more than a start reads"), "a"},
    {"disk full", QT_TRANSLATE_NOOP("AppSettingsNotice", "disk full"), ""},
    {"no access", QT_TRANSLATE_NOOP("AppSettingsNotice", "no access"), ""},
    {"it is not a plain file", QT_TRANSLATE_NOOP("AppSettingsNotice", "it is not a plain file"), ""},
    {"it belongs to another user", QT_TRANSLATE_NOOP("AppSettingsNotice", "it belongs to another user"), ""},
    {"it is read-only, mode (\\d+)", QT_TRANSLATE_NOOP("AppSettingsNotice", "it is read-only, mode %1"), "a"},
    {"its folder (.*) does not exist", QT_TRANSLATE_NOOP("AppSettingsNotice", "its folder %1 does not exist"), "a"},
    {"its folder (.*): ([^:]*)", QT_TRANSLATE_NOOP("AppSettingsNotice", "its folder %1: %2"), "as"},
    {"(.*) is not a folder", QT_TRANSLATE_NOOP("AppSettingsNotice", "%1 is not a folder"), "a"},
    {"cannot keep its owner: (.*)", QT_TRANSLATE_NOOP("AppSettingsNotice", "cannot keep its owner: %1"), "s"},
    {"cannot keep its mode: (.*)", QT_TRANSLATE_NOOP("AppSettingsNotice", "cannot keep its mode: %1"), "s"},
    {"cannot replace it: (.*)", QT_TRANSLATE_NOOP("AppSettingsNotice", "cannot replace it: %1"), "s"},
    {"it was replaced, but its folder was not flushed: (.*)",
     QT_TRANSLATE_NOOP("AppSettingsNotice", "it was replaced, but its folder was not flushed: %1"), "s"},
    {"format error", QT_TRANSLATE_NOOP("AppSettingsNotice", "format error"), ""},
    {"the new file could not be read back", QT_TRANSLATE_NOOP("AppSettingsNotice", "the new file could not be read back"),
     ""},
    {"key (.*) did not read back as written",
     QT_TRANSLATE_NOOP("AppSettingsNotice", "key %1 did not read back as written"), "a"},
    {"key (.*) read back but was not written",
     QT_TRANSLATE_NOOP("AppSettingsNotice", "key %1 read back but was not written"), "a"},
};

} // namespace

QString systemReason(const QString &why)
{
    for (const SystemReason &r : kSystemReasons) {
        if (why != QString::fromLocal8Bit(std::strerror(r.code)))
            continue;
        const QString text = QCoreApplication::translate("AppValues", r.text);
        return text == QLatin1String(r.text) ? why : text;
    }
    return why;
}

QString settingsReason(const QString &why)
{
    static const QVector<QRegularExpression> patterns = [] {
        QVector<QRegularExpression> compiled;
        for (const Shape &s : kShapes)
            compiled << QRegularExpression(QStringLiteral("^%1$").arg(QLatin1String(s.pattern)));
        return compiled;
    }();
    for (int i = 0; i < patterns.size(); ++i) {
        const QRegularExpressionMatch m = patterns[i].match(why);
        if (!m.hasMatch())
            continue;
        QStringList parts;
        for (int p = 0; kShapes[i].parts[p]; ++p) {
            const QString part = m.captured(p + 1);
            const char how = kShapes[i].parts[p];
            parts << (how == 's' ? systemReason(part) : how == 'r' ? settingsReason(part) : part);
        }
        const QString text = QCoreApplication::translate("AppSettingsNotice", kShapes[i].text);
        // All parts at once: a part may hold "%2" itself.
        return parts.size() == 2 ? text.arg(parts[0], parts[1]) : parts.size() == 1 ? text.arg(parts[0]) : text;
    }
    return systemReason(why);
}
