// Reading and atomically rewriting the settings files.
#include "AppConfigFile.h"

#include "AppConfig.h"
#include "AppConfigDisk.h"
#include "AppConfigEdit.h"
#include "AppConfigReasons.h"
#include "AppConfigText.h"
#include "Logger.h"
#include "zd_ini_lines.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QUuid>
#include <QVector>
#include <errno.h>
#include <stdio.h>

LOGGING_CATEGORY("main")

namespace {

void setUtf8(QSettings &ini)
{
    ini.setIniCodec("utf-8");
}

QString lineList(const QVector<int> &lines)
{
    QStringList numbers;
    for (int n : lines)
        numbers << QString::number(n);
    return numbers.join(QStringLiteral(", "));
}

QString lines(const QVector<int> &numbers, const char *one, const char *many)
{
    return QStringLiteral("%1 %2 %3").arg(QLatin1String(numbers.size() == 1 ? "line" : "lines"), lineList(numbers),
                                          QLatin1String(numbers.size() == 1 ? one : many));
}

// The Warnings naming the lines of `file` that are read otherwise than
// written: one for the lines not read, one for each other line; and the
// change of encoding of a UTF-16 file.
void warnReadOtherwise(const QString &file, const IniText &read)
{
    if (read.utf16)
        LOG_WARNING().noquote() << "(apcfg)" << file
                                << "is UTF-16 text (it begins with a UTF-16 byte-order mark); it is read as such"
                                << "and saved in UTF-8";
    QVector<int> unread;
    for (const IniText::Note &note : read.notes)
        if (note.reading & (IniLine::Comment | IniLine::Rejected))
            unread << note.line;
    if (!unread.isEmpty())
        LOG_WARNING().noquote() << "(apcfg)" << file
                                << lines(unread, "could not be read and is", "could not be read and are")
                                << "left as written";
    static const struct
    {
        int reading;
        const char *how;
    } kHow[] = {
        {IniLine::QuoteClosed, "the quote that opens its value is closed at its end"},
        {IniLine::QuoteAsText, "its quote without a pair is a character of its value"},
        {IniLine::BackslashAsText, "the \"\\\" at its end is a character of its value"},
        {IniLine::GroupAlone, "its group line ends at its \"]\""},
    };
    for (const IniText::Note &note : read.notes) {
        const QString group = "[" + QString::fromUtf8(note.group) + "]";
        QStringList how;
        for (const auto &h : kHow)
            if (note.reading & h.reading)
                how << QLatin1String(h.how);
        if (note.reading & IniLine::GroupClosed)
            LOG_WARNING().noquote() << "(apcfg)" << file << "line" << note.line << "opens group" << group
                                    << "without \"]\"; its keys are kept in that group";
        else if (!how.isEmpty())
            LOG_WARNING().noquote() << "(apcfg)" << file << "line" << note.line
                                    << "is read on its own, not with the lines after it:" << how.join(QStringLiteral("; "));
    }
    if (read.otherwise > read.notes.size())
        LOG_WARNING().noquote() << "(apcfg)" << file << read.otherwise - read.notes.size()
                                << "more lines, after those named above, are read otherwise than written";
}

} // namespace

namespace {

// Written and read on the GUI thread only, as the settings are.
QMap<QString, SettingsReason> &unreadFiles()
{
    static QMap<QString, SettingsReason> files;
    return files;
}

std::function<void(const QString &, const SettingsReason &, bool)> &writeNotice()
{
    static std::function<void(const QString &, const SettingsReason &, bool)> notice;
    return notice;
}

QString &lastFailure()
{
    static QString failure;
    return failure;
}

} // namespace

std::unique_ptr<IniRead> openIni(const QString &path)
{
    const QString file = AppConfig::resolvePath(path);
    // Each line alone, as a write reads it, so that a stray quote hides none of the keys after it.
    auto ini = std::make_unique<IniRead>(file, IniRead::kMaxBytes, true);
    if (ini->error().isEmpty()) {
        unreadFiles().remove(file);
        return ini;
    }
    // Its values are defaults now: written, they would replace what the file holds.
    unreadFiles().insert(file, SettingsReason::ofRead(ini->failure()));
    LOG_WARNING().noquote() << "(apcfg) settings not read from" << file << "(" + ini->error() + ");"
                            << "it is not written until a read of it succeeds";
    return ini;
}

QString textValue(IniRead &file, const QString &key, const QString &fallback)
{
    const QVariant v = file.ini().value(key, fallback);
    const QString group = file.ini().group();
    if (v.userType() == QMetaType::QStringList || v.userType() == QMetaType::QVariantList)
        return file.lineText(group.isEmpty() ? key : group + QLatin1Char('/') + key);
    return v.toString();
}

QMap<QString, SettingsReason> unreadSettings()
{
    return unreadFiles();
}

void setWriteNotice(std::function<void(const QString &file, const SettingsReason &reason, bool unread)> notice)
{
    writeNotice() = std::move(notice);
}

QString AppConfig::lastWriteFailure()
{
    return lastFailure();
}

namespace {

// A list of texts, whichever list type holds it; empty when it is not one.
QStringList textList(const QVariant &v)
{
    if (v.userType() == QMetaType::QStringList)
        return v.toStringList();
    QStringList texts;
    if (v.userType() == QMetaType::QVariantList)
        for (const QVariant &item : v.toList()) {
            if (item.userType() != QMetaType::QString)
                return {};
            texts << item.toString();
        }
    return texts;
}

// The data stream of `v`: values of one type that no "==" tells apart.
QByteArray streamed(const QVariant &v)
{
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream << v;
    return data;
}

// The file holds text: a number written is read back as its text, and a list
// of texts with one beginning with "@" as a QStringList. A NaN, which never
// equals itself, and a type without "==" are the same when their bytes are.
bool sameValue(const QVariant &written, const QVariant &read)
{
    if (written.userType() == read.userType())
        return written == read || streamed(written) == streamed(read);
    const QStringList writtenTexts = textList(written);
    if (!writtenTexts.isEmpty())
        return writtenTexts == textList(read);
    return written.canConvert<QString>() && read.canConvert<QString>() && written.toString() == read.toString();
}

using Keys = QHash<QString, QVariant>;

// Each key as the library keeps it (a twin "a//b" apart from "a/b"), with
// the value it answers for that name.
Keys rawKeysOf(QSettings &ini)
{
    Keys keys;
    for (const QString &key : ini.allKeys())
        keys.insert(key, ini.value(key));
    return keys;
}

bool isPlainName(const QString &key)
{
    return !key.startsWith(QLatin1Char('/')) && !key.endsWith(QLatin1Char('/')) && !key.contains(QLatin1String("//"));
}

// `written` is what `file` gives for `key`: its value, or, for a text the
// library reads as a list (a "," outside quotes), the text on its line.
bool readsAs(IniRead &file, const QString &key, const QVariant &read, const QVariant &written)
{
    if (sameValue(written, read))
        return true;
    return written.userType() == QMetaType::QString && !textList(read).isEmpty() &&
           file.lineText(key) == written.toString();
}

// Why the file at `path`, read as a start reads it, does not hold exactly
// `expected`, the keys the library reads of the text written to it: the
// first key that differs; empty when it does.
SettingsReason readBackError(const QString &path, const Keys &expected)
{
    IniRead back(path, IniRead::kMaxBytes, true);
    if (!back.error().isEmpty())
        return SettingsReason(SettingsReason::NotReadBack);
    const Keys read = rawKeysOf(back.ini());
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
        if (!read.contains(it.key()) || !readsAs(back, it.key(), read.value(it.key()), it.value()))
            return SettingsReason(SettingsReason::KeyDiffers, it.key());
    for (auto it = read.constBegin(); it != read.constEnd(); ++it)
        if (!expected.contains(it.key()))
            return SettingsReason(SettingsReason::KeyNotWritten, it.key());
    return SettingsReason();
}

} // namespace

IniWrite::IniWrite(const QString &path) : m_target(AppConfig::resolvePath(path))
{
    m_unread = unreadFiles().value(m_target);
    if (unreadFiles().contains(m_target))
        m_refusal = SettingsReason(SettingsReason::Unread, QString(), m_unread);
    else
        m_replaced = configdisk::writeTarget(m_target, &m_refusal);
    if (m_replaced.isEmpty())
        m_replaced = m_target;
    m_temp = configdisk::newFileName(m_replaced);
    if (m_refusal.isEmpty())
        m_refusal = configdisk::missingFolder(QFileInfo(m_replaced).absolutePath());
    if (m_refusal.isEmpty() && ::stat(configdisk::local(m_replaced).constData(), &m_was) == 0) {
        m_existed = true;
        m_refusal = configdisk::replaceRefusal(m_was);
    }
    readCurrent();
}

IniWrite::~IniWrite()
{
    m_ini.reset();
    QFile::remove(m_temp);
    for (const QString &scratch : qAsConst(m_scratch))
        QFile::remove(scratch);
    if (!m_committed && !m_written.isEmpty())
        QFile::remove(m_written);
}

// The file as it is now, its keys for the writer as a start reads them.
void IniWrite::readCurrent()
{
    if (m_refusal.isEmpty() && m_existed) {
        bool exists = false;
        QString unreadable;
        IniReadFailure failure;
        m_file = readIniBytes(m_replaced, IniRead::kMaxBytes, &exists, &unreadable, &failure);
        m_refusal = SettingsReason::ofRead(failure);
        if (!exists && m_refusal.isEmpty())
            m_refusal = configdisk::reasonOf(ENOENT);
    }
    const IniText read = iniTextAsRead(m_file);
    if (read.undecodable && m_refusal.isEmpty())
        m_refusal = SettingsReason(SettingsReason::NotUtf16);
    warnReadOtherwise(m_target, read);
    if (m_refusal.isEmpty() && !read.readable.isEmpty())
        m_refusal = configdisk::writeNewFile(m_temp, read.readable);
    m_readable = read.readable;
    // Refused, the settings library must not write or make anything, not
    // even when it is destroyed with changes: no folder can be made there.
    m_ini = std::make_unique<QSettings>(m_refusal.isEmpty() ? m_temp : QStringLiteral("/dev/null/unwritten.ini"),
                                        QSettings::IniFormat);
    setUtf8(*m_ini);
    // The key list first, which parses every group, as a start reads the file.
    m_read = rawKeysOf(*m_ini);
    // Parsed whole now. What the writer then sets there the library writes to
    // a file nobody reads, at the latest when it is destroyed: without a
    // codec, which it would apply a character at a time (minutes for a value
    // near the size bound in a sanitizer build).
    m_ini->setIniCodec(static_cast<QTextCodec *>(nullptr));
}

void IniWrite::removeKey(const QString &key)
{
    m_removedKeys.insert(key);
    if (m_removal.isNull())
        m_removal = QVariant::fromValue(QUuid::createUuid());
    // Only a plain name can be set again (the library names a key so when it is set).
    if (isPlainName(key))
        m_ini->setValue(key, m_removal);
}

bool IniWrite::removedIn(const QString &key, const QHash<QString, QVariant> &now) const
{
    if (!m_removedKeys.contains(key))
        return false;
    const auto value = now.constFind(key);
    return !isPlainName(key) || value == now.constEnd() ||
           (value->userType() == QMetaType::QUuid && *value == m_removal);
}

SettingsReason IniWrite::writerKeysDiffer(IniRead &edited) const
{
    const Keys now = rawKeysOf(*m_ini);
    const QStringList listed = edited.ini().allKeys();
    const QSet<QString> names(listed.begin(), listed.end());
    for (auto it = now.constBegin(); it != now.constEnd(); ++it) {
        const QString &key = it.key();
        if (removedIn(key, now)) {
            if (names.contains(key))
                return SettingsReason(SettingsReason::KeyNotWritten, key);
            continue;
        }
        // A name not plain (a twin) answers with its plain name's value: its
        // line standing is all the writer holds of it.
        if (!names.contains(key) ||
            (isPlainName(key) && !readsAs(edited, key, edited.ini().value(key), it.value())))
            return SettingsReason(SettingsReason::KeyDiffers, key);
    }
    for (const QString &key : names)
        if (!now.contains(key))
            return SettingsReason(SettingsReason::KeyNotWritten, key);
    return SettingsReason();
}

bool IniWrite::writtenAnew(QHash<QString, QByteArray> *values, QByteArray *spelled, QSet<QString> *removed)
{
    const QHash<QString, QVariant> now = rawKeysOf(*m_ini);
    for (auto it = m_read.constBegin(); it != m_read.constEnd(); ++it)
        if (!now.contains(it.key()) || removedIn(it.key(), now))
            removed->insert(it.key());
    QStringList anew, added;
    for (auto it = now.constBegin(); it != now.constEnd(); ++it) {
        // The writer sets a key under its plain name; one it did not set keeps its line.
        const auto was = m_read.constFind(it.key());
        if (!isPlainName(it.key()) || removedIn(it.key(), now))
            continue;
        if (was != m_read.constEnd() && sameValue(it.value(), *was))
            continue;
        if (was != m_read.constEnd() && !textList(*was).isEmpty()) {
            if (!m_lines)
                m_lines = std::make_unique<IniRead>(m_readable);
            if (readsAs(*m_lines, it.key(), *was, it.value()))
                continue;
        }
        anew << it.key();
        if (was == m_read.constEnd())
            added << it.key();
    }
    if (anew.isEmpty())
        return true;
    // Each value under a name of the writer's own, so that no name the
    // library writes otherwise than it reads (a group "general") hides it.
    QByteArray written;
    if (!libraryText(
            [&](QSettings &ini) {
                for (int i = 0; i < anew.size(); ++i)
                    ini.setValue(QStringLiteral("v%1").arg(i), now.value(anew[i]));
            },
            &written))
        return false;
    const IniNamedLines lines(written);
    if (lines.failure().kind != IniReadFailure::None)
        return fail(SettingsReason::ofRead(lines.failure()));
    for (const IniNamedLine &line : lines.lines()) {
        bool ok = false;
        const int i = line.key.mid(1).toInt(&ok);
        if (line.at.kind == IniLine::Key && ok && i >= 0 && i < anew.size())
            values->insert(anew[i], lines.file().text().mid(line.at.valueAt, line.at.at + line.at.size - line.at.valueAt));
    }
    return added.isEmpty() || libraryText(
                                  [&](QSettings &ini) {
                                      for (const QString &key : qAsConst(added))
                                          ini.setValue(key, now.value(key));
                                  },
                                  spelled);
}

bool IniWrite::libraryText(const std::function<void(QSettings &)> &fill, QByteArray *text)
{
    const QString scratch = configdisk::newFileName(m_replaced);
    m_scratch << scratch;
    QSettings ini(scratch, QSettings::IniFormat);
    // Its UTF-8 writer drops characters outside the BMP: the text is written
    // escaped and then turned into UTF-8 here.
    ini.setIniCodec(static_cast<QTextCodec *>(nullptr));
    fill(ini);
    ini.sync();
    if (ini.status() != QSettings::NoError)
        return fail(ini.status() == QSettings::AccessError
                        ? configdisk::folderRefusal(QFileInfo(m_replaced).absolutePath(),
                                                    SettingsReason(SettingsReason::NoAccess))
                        : SettingsReason(SettingsReason::FormatError));
    bool exists = false;
    QString error;
    IniReadFailure failure;
    const QByteArray escaped = readIniBytes(scratch, IniRead::kMaxBytes * 8, &exists, &error, &failure);
    if (!error.isEmpty() || !exists)
        return fail(exists ? SettingsReason::ofRead(failure) : configdisk::reasonOf(ENOENT));
    *text = utf8Values(escaped);
    return true;
}

bool IniWrite::fail(const SettingsReason &reason)
{
    LOG_WARNING().noquote() << "(apcfg) settings not written to" << m_target << "(" + reason.log() + ")";
    tell(reason);
    return false;
}

void IniWrite::tell(const SettingsReason &reason)
{
    lastFailure() = QCoreApplication::translate("AppSettingsNotice", "%1: %2").arg(m_target, reason.shown());
    if (writeNotice())
        writeNotice()(m_target, m_unread.isEmpty() ? reason : m_unread, !m_unread.isEmpty());
}

bool IniWrite::commit()
{
    if (!m_refusal.isEmpty())
        return fail(m_refusal);
    QHash<QString, QByteArray> values;
    QByteArray spelled;
    QSet<QString> removed;
    if (!writtenAnew(&values, &spelled, &removed))
        return false;
    const IniNamedLines file(m_file), added(spelled);
    for (const IniNamedLines *named : {&file, &added})
        if (named->failure().kind != IniReadFailure::None)
            return fail(SettingsReason::ofRead(named->failure()));
    const QByteArray text = iniEdited(file, values, added, removed);
    // A file the reader would refuse at the next start is never written: the old one stays.
    if (text.size() > IniRead::kMaxBytes)
        return fail(SettingsReason(SettingsReason::WouldBeLarger, QString::number(IniRead::kMaxBytes)));
    const QString folder = QFileInfo(m_replaced).absolutePath();
    // A full disk is asked about first, as not every failed write shows, and
    // the new file is read back before it counts.
    SettingsReason why = configdisk::reserveRoom(configdisk::newFileName(m_replaced), text.size());
    if (!why.isEmpty())
        return fail(why);
    // What the new file must read back as is what the library reads of its
    // text, asked of the library, not the writer's keys: a removed key's
    // twin (`K/`, `[G/]`) answers with the removed key's value there.
    IniRead edited(iniTextAsRead(text).readable);
    if (!edited.error().isEmpty())
        return fail(SettingsReason::ofRead(edited.failure()));
    // The values set anew came through scratch files in that folder, which a full disk cuts short.
    why = writerKeysDiffer(edited);
    if (!why.isEmpty())
        return fail(configdisk::folderRefusal(folder, why));
    const Keys expected = rawKeysOf(edited.ini());
    m_written = configdisk::newFileName(m_replaced);
    why = configdisk::writeNewFile(m_written, text);
    if (!why.isEmpty())
        return fail(why);
    why = readBackError(m_written, expected);
    if (!why.isEmpty())
        return fail(configdisk::folderRefusal(folder, why));
    why = configdisk::settleFile(m_written, m_existed ? &m_was : nullptr);
    if (!why.isEmpty())
        return fail(why);
    if (::rename(configdisk::local(m_written).constData(), configdisk::local(m_replaced).constData()) != 0)
        return fail(SettingsReason(SettingsReason::CannotReplace, QString(), configdisk::reasonOf(errno)));
    m_committed = true;
    why = configdisk::flushFolder(folder);
    if (!why.isEmpty()) {
        LOG_WARNING().noquote() << "(apcfg)" << m_target
                                << "was replaced, but its folder was not flushed (" + why.log() + ")";
        tell(SettingsReason(SettingsReason::FolderNotFlushed, QString(), why));
        return false;
    }
    return true;
}

void removeLeftoverWrites(const QString &path)
{
    SettingsReason why;
    const QString target = configdisk::writeTarget(AppConfig::resolvePath(path), &why);
    const int removed = target.isEmpty() ? 0 : configdisk::removeLeftovers(target);
    if (removed > 0)
        LOG_INFO().noquote() << "(apcfg) removed" << removed << "files that cut-off writes left beside" << target;
}
