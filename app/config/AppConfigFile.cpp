// Reading and atomically rewriting the settings files.
#include "AppConfigFile.h"

#include "AppConfig.h"
#include "AppConfigDisk.h"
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
// written: one for the lines dropped as unreadable, one for the keys dropped
// for their "/", one for the key lines kept as written, one for each other
// line; and the change of encoding of a UTF-16 file.
void warnReadOtherwise(const QString &file, const IniText &read)
{
    if (read.utf16)
        LOG_WARNING().noquote() << "(apcfg)" << file
                                << "is UTF-16 text (it begins with a UTF-16 byte-order mark); it is read as such"
                                << "and saved in UTF-8";
    QVector<int> dropped, slashKeys, keptLines;
    for (const IniText::Note &note : read.notes) {
        if (note.reading & (IniLine::Comment | IniLine::Rejected))
            dropped << note.line;
        if (note.reading & IniLine::SlashKey)
            slashKeys << note.line;
    }
    if (!dropped.isEmpty())
        LOG_WARNING().noquote() << "(apcfg)" << file
                                << lines(dropped, "could not be read and is", "could not be read and are")
                                << "dropped from the file";
    if (!slashKeys.isEmpty())
        LOG_WARNING().noquote() << "(apcfg)" << file << lines(slashKeys, "holds", "hold")
                                << "a key outside any group whose name begins with \"/\", which would be written back"
                                << "under another name; dropped from the file";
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
        if (note.reading & IniLine::KeptAsItIs)
            LOG_WARNING().noquote() << "(apcfg)" << file << "line" << note.line
                                    << (note.group.isEmpty()
                                            ? QStringLiteral("opens a group without a name;")
                                            : "opens group " + group +
                                                  ", whose name the settings library would write back otherwise;")
                                    << "it and its lines are kept as they are, at the end of the file";
        if (note.reading & IniLine::KeptLine)
            keptLines << note.line;
    }
    if (!keptLines.isEmpty())
        LOG_WARNING().noquote() << "(apcfg)" << file << lines(keptLines, "holds a key", "hold keys")
                                << "whose name or value the settings library would write back otherwise;"
                                << (keptLines.size() == 1 ? "it is" : "they are")
                                << "kept as written, at the end of the file";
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

using Keys = QMap<QString, QVariant>;

// Each key under the name QSettings answers for it, without leading,
// trailing and doubled "/": a key the file holds under a name of another form
// (in a group "[a//b]") compares as the library reads it.
Keys keysOf(const QSettings &ini)
{
    Keys keys;
    for (const QString &key : ini.allKeys())
        keys.insert(key.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/')), ini.value(key));
    return keys;
}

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

// At least the bytes QSettings writes for `key`: a character other than a
// letter, digit or "_-./" escaped as "%XX" or "%UXXXX".
qint64 keyBound(const QString &key)
{
    qint64 bound = 0;
    for (const QChar c : key) {
        const ushort u = c.unicode();
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                           u == '_' || u == '-' || u == '.' || u == '/';
        bound += plain ? 1 : u < 0x100 ? 3 : 6;
    }
    return bound;
}

// At least what QSettings writes for `keys`: a text's character takes at
// most six bytes escaped, a number or truth value its text, and any other
// value at most four times its data stream.
qint64 textBound(const Keys &keys)
{
    qint64 bound = 0;
    QString group;
    for (auto it = keys.constBegin(); it != keys.constEnd(); ++it) {
        const QString keyGroup = it.key().section(QLatin1Char('/'), 0, 0);
        bound += keyBound(it.key()) + 4 + (keyGroup != group ? keyBound(keyGroup) + 16 : 0);
        group = keyGroup;
        const QVariant &v = it.value();
        switch (v.userType()) {
        case QMetaType::QString:
        case QMetaType::QStringList:
            // Written escaped first: "\\xHHHH" for a unit, "\\xH" for a digit after it.
            for (const QString &s : v.toStringList())
                bound += 6 * s.size() + 4;
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Bool:
            bound += v.toString().size() + 2;
            break;
        default: {
            QByteArray data;
            QDataStream stream(&data, QIODevice::WriteOnly);
            stream << v;
            bound += 4 * data.size() + 32;
        }
        }
    }
    return bound;
}

// Why the file at `path`, parsed afresh, does not hold exactly `expected`:
// the first key that differs; empty when it does. `keptStatus` is what the
// lines kept as they are give on their own. A key of `either` is both written
// and kept as it was: it may read as either.
SettingsReason readBackError(const QString &path, const Keys &expected, QSettings::Status keptStatus,
                             const QSet<QString> &either)
{
    QSettings back(path, QSettings::IniFormat);
    setUtf8(back);
    const Keys read = keysOf(back);
    if (back.status() != QSettings::NoError && back.status() != keptStatus)
        return SettingsReason(SettingsReason::NotReadBack);
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
        if (!read.contains(it.key()) || (!either.contains(it.key()) && !sameValue(it.value(), read.value(it.key()))))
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
    if (carryOver())
        return;
    // Not in a form QSettings reads cleanly after all: start the new file
    // afresh, under a name QSettings has not read, and carry over the keys it
    // could read.
    const Keys keys = keysOf(*m_ini);
    m_ini.reset();
    QFile::remove(m_temp);
    m_temp = configdisk::newFileName(m_replaced);
    m_ini = std::make_unique<QSettings>(m_temp, QSettings::IniFormat);
    setUtf8(*m_ini);
    for (auto it = keys.constBegin(); it != keys.constEnd(); ++it)
        m_ini->setValue(it.key(), it.value());
}

IniWrite::~IniWrite()
{
    m_ini.reset();
    if (!m_committed) {
        QFile::remove(m_temp);
        if (!m_written.isEmpty())
            QFile::remove(m_written);
    }
}

// The readable lines of the current file into the new one, which QSettings
// then opens; false when it still finds something it cannot read.
bool IniWrite::carryOver()
{
    QByteArray text;
    if (m_refusal.isEmpty() && m_existed) {
        bool exists = false;
        QString unreadable;
        IniReadFailure failure;
        text = readIniBytes(m_replaced, IniRead::kMaxBytes, &exists, &unreadable, &failure);
        m_refusal = SettingsReason::ofRead(failure);
        if (!exists && m_refusal.isEmpty())
            m_refusal = configdisk::reasonOf(ENOENT);
    }
    const IniText read = iniTextAsRead(text);
    if (read.undecodable && m_refusal.isEmpty())
        m_refusal = SettingsReason(SettingsReason::NotUtf16);
    warnReadOtherwise(m_target, read);
    m_kept = read.kept;
    m_keptKeys = read.keptKeys;
    const QByteArray &readable = read.readable;
    if (m_refusal.isEmpty() && !readable.isEmpty())
        m_refusal = configdisk::writeNewFile(m_temp, readable);
    // Refused, the settings library must not write or make anything, not
    // even when it is destroyed with changes: no folder can be made there.
    m_ini = std::make_unique<QSettings>(m_refusal.isEmpty() ? m_temp : QStringLiteral("/dev/null/unwritten.ini"),
                                        QSettings::IniFormat);
    setUtf8(*m_ini);
    m_carried = keysOf(*m_ini);
    return m_ini->status() == QSettings::NoError;
}

// A key both in a kept line and written: when the writer left it as it was
// carried over, both stay, and it reads as before. Otherwise a value equal
// to the kept line's is not written, so the line stays as it is; another
// replaces the kept lines of that key. Returns the keys left in both.
QSet<QString> IniWrite::settleKeptKeys()
{
    QSet<QString> both;
    if (m_keptKeys.isEmpty())
        return both;
    IniRead kept(m_kept);
    QSet<QString> replaced;
    for (const IniText::KeptKey &k : qAsConst(m_keptKeys)) {
        if (k.name.isEmpty() || both.contains(k.name) || replaced.contains(k.name) || !m_ini->contains(k.name))
            continue;
        const QVariant written = m_ini->value(k.name);
        if (m_carried.contains(k.name) && sameValue(m_carried.value(k.name), written))
            both.insert(k.name);
        else if (sameValue(written, kept.ini().value(k.name)))
            m_ini->remove(k.name);
        else
            replaced.insert(k.name);
    }
    if (replaced.isEmpty())
        return both;
    QByteArray rest;
    int from = 0;
    for (const IniText::KeptKey &k : qAsConst(m_keptKeys))
        if (replaced.contains(k.name)) {
            rest += m_kept.mid(from, k.at - from);
            from = k.at + k.size + 1;
        }
    m_kept = rest + m_kept.mid(from);
    m_keptKeys.clear();
    return both;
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
    const QSet<QString> either = settleKeptKeys();
    // Every group parsed as UTF-8 before the codec goes.
    Keys expected = keysOf(*m_ini);
    const QString folder = QFileInfo(m_replaced).absolutePath();
    // QSettings does not see every failed write, so a full disk is asked
    // about first and the new file is read back before it counts.
    SettingsReason why =
        configdisk::reserveRoom(configdisk::newFileName(m_replaced), textBound(expected) + m_kept.size());
    if (!why.isEmpty())
        return fail(why);
    // Its UTF-8 writer drops characters outside the BMP: the text is written
    // escaped and then turned into UTF-8 here.
    m_ini->setIniCodec(static_cast<QTextCodec *>(nullptr));
    m_ini->sync();
    const QSettings::Status status = m_ini->status();
    m_ini.reset();
    if (status != QSettings::NoError)
        return fail(status == QSettings::AccessError
                        ? configdisk::folderRefusal(folder, SettingsReason(SettingsReason::NoAccess))
                        : SettingsReason(SettingsReason::FormatError));
    if (!QFile::exists(m_temp)) {
        // Nothing to write and no file yet: the file is an empty one.
        why = configdisk::writeNewFile(m_temp, QByteArray());
        if (!why.isEmpty())
            return fail(why);
    }
    why = configdisk::rewriteFile(m_temp, [this](const QByteArray &escaped) { return utf8Values(escaped) + m_kept; });
    if (!why.isEmpty())
        return fail(why);
    // A file the reader would refuse at the next start is never written: the old one stays.
    if (QFileInfo(m_temp).size() > IniRead::kMaxBytes)
        return fail(SettingsReason(SettingsReason::WouldBeLarger, QString::number(IniRead::kMaxBytes)));
    QSettings::Status keptStatus = QSettings::NoError;
    if (!m_kept.isEmpty()) {
        IniRead kept(m_kept);
        if (!kept.error().isEmpty())
            return fail(SettingsReason::ofRead(kept.failure()));
        // A kept key's name begins with "/"; the library answers for it with the written key of the name
        // without that "/", when there is one.
        const Keys keptKeys = keysOf(kept.ini());
        for (auto it = keptKeys.constBegin(); it != keptKeys.constEnd(); ++it)
            if (!expected.contains(it.key()))
                expected.insert(it.key(), it.value());
        keptStatus = kept.ini().status();
    }
    // Under a name QSettings has not read: it would answer from what it wrote.
    m_written = configdisk::newFileName(m_replaced);
    if (::rename(configdisk::local(m_temp).constData(), configdisk::local(m_written).constData()) != 0)
        return fail(configdisk::reasonOf(errno));
    why = readBackError(m_written, expected, keptStatus, either);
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
