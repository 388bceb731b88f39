// Reading and atomically rewriting the settings files.
#include "AppConfigFile.h"

#include "AppConfig.h"
#include "AppConfigDisk.h"
#include "Logger.h"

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

// The file's text without the lines QSettings cannot read as a group or a
// key: a line without "=" and "#" comments (which QSettings would take for
// keys). A UTF-8 byte-order mark and CR line ends are dropped as well; they
// lose nothing. `dropped` gets the line numbers.
// A group line without "]" is read as that group, closed, as the reader takes
// it, so that its keys stay in it; `unclosed` gets its line numbers and groups.
QByteArray readableLines(const QByteArray &text, QVector<int> &dropped, QMap<int, QByteArray> &unclosed)
{
    QByteArray body = text.startsWith("\xEF\xBB\xBF") ? text.mid(3) : text;
    QByteArray out;
    out.reserve(body.size());
    const QList<QByteArray> lines = body.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray t = line.trimmed();
        if (t.startsWith('[') && !t.contains(']')) {
            line = t + ']';
            unclosed.insert(i + 1, t.mid(1).trimmed());
        }
        const bool readable = t.isEmpty() || t.startsWith(';') || t.startsWith('[') ||
                              (!t.startsWith('#') && t.contains('='));
        if (!readable) {
            dropped << i + 1;
            continue;
        }
        if (i + 1 < lines.size() || !line.isEmpty())
            out += line + '\n';
    }
    return out;
}

QString lineList(const QVector<int> &lines)
{
    QStringList numbers;
    for (int n : lines)
        numbers << QString::number(n);
    return numbers.join(QStringLiteral(", "));
}

} // namespace

std::unique_ptr<IniRead> openIni(const QString &path)
{
    const QString file = AppConfig::resolvePath(path);
    auto ini = std::make_unique<IniRead>(file);
    if (!ini->error().isEmpty())
        LOG_WARNING().noquote() << "(apcfg) settings not read from" << file << "(" + ini->error() + ")";
    return ini;
}

namespace {

using Keys = QMap<QString, QVariant>;

Keys keysOf(const QSettings &ini)
{
    Keys keys;
    for (const QString &key : ini.allKeys())
        keys.insert(key, ini.value(key));
    return keys;
}

// The file holds text: a number written is read back as its text.
bool sameValue(const QVariant &written, const QVariant &read)
{
    if (written.userType() == read.userType())
        return written == read;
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
// most four bytes escaped, a number or truth value its text, and any other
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
            for (const QString &s : v.toStringList())
                bound += 4 * s.size() + 4;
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

// The file at `path`, parsed afresh, holds exactly `expected`.
bool readsBack(const QString &path, const Keys &expected)
{
    QSettings back(path, QSettings::IniFormat);
    setUtf8(back);
    const Keys read = keysOf(back);
    if (back.status() != QSettings::NoError || read.keys() != expected.keys())
        return false;
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
        if (!sameValue(it.value(), read.value(it.key())))
            return false;
    return true;
}

} // namespace

IniWrite::IniWrite(const QString &path) : m_target(AppConfig::resolvePath(path))
{
    m_replaced = configdisk::writeTarget(m_target, &m_refusal);
    if (m_replaced.isEmpty())
        m_replaced = m_target;
    m_temp = configdisk::newFileName(m_replaced);
    QDir().mkpath(QFileInfo(m_replaced).absolutePath());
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
        text = readIniBytes(m_replaced, IniRead::kMaxBytes, &exists, &m_refusal);
        if (!exists && m_refusal.isEmpty())
            m_refusal = configdisk::reasonOf(ENOENT);
    }
    QVector<int> dropped;
    QMap<int, QByteArray> unclosed;
    const QByteArray readable = readableLines(text, dropped, unclosed);
    if (!dropped.isEmpty())
        LOG_WARNING().noquote() << "(apcfg)" << m_target << (dropped.size() == 1 ? "line" : "lines")
                                << lineList(dropped) << "could not be read and" << (dropped.size() == 1 ? "is" : "are")
                                << "dropped from the file";
    for (auto it = unclosed.constBegin(); it != unclosed.constEnd(); ++it)
        LOG_WARNING().noquote() << "(apcfg)" << m_target << "line" << it.key() << "opens group"
                                << "[" + QString::fromUtf8(it.value()) + "]"
                                << "without \"]\"; its keys are kept in that group";
    if (m_refusal.isEmpty() && !readable.isEmpty())
        m_refusal = configdisk::writeNewFile(m_temp, readable);
    m_ini = std::make_unique<QSettings>(m_temp, QSettings::IniFormat);
    setUtf8(*m_ini);
    return m_ini->status() == QSettings::NoError;
}

bool IniWrite::fail(const QString &reason)
{
    LOG_WARNING().noquote() << "(apcfg) settings not written to" << m_target << "(" + reason + ")";
    return false;
}

bool IniWrite::commit()
{
    if (!m_refusal.isEmpty())
        return fail(m_refusal);
    const Keys expected = keysOf(*m_ini);
    const QString folder = QFileInfo(m_replaced).absolutePath();
    // QSettings does not see every failed write, so a full disk is asked
    // about first and the new file is read back before it counts.
    QString why = configdisk::reserveRoom(configdisk::newFileName(m_replaced), textBound(expected));
    if (!why.isEmpty())
        return fail(why);
    m_ini->sync();
    const QSettings::Status status = m_ini->status();
    m_ini.reset();
    if (status != QSettings::NoError)
        return fail(status == QSettings::AccessError ? configdisk::folderRefusal(folder, QStringLiteral("no access"))
                                                     : QStringLiteral("format error"));
    if (!QFile::exists(m_temp)) {
        // Nothing to write and no file yet: the file is an empty one.
        why = configdisk::writeNewFile(m_temp, QByteArray());
        if (!why.isEmpty())
            return fail(why);
    }
    // Under a name QSettings has not read: it would answer from what it wrote.
    m_written = configdisk::newFileName(m_replaced);
    if (::rename(configdisk::local(m_temp).constData(), configdisk::local(m_written).constData()) != 0)
        return fail(configdisk::reasonOf(errno));
    if (!readsBack(m_written, expected))
        return fail(configdisk::folderRefusal(folder, QStringLiteral("the new file did not read back as written")));
    why = configdisk::settleFile(m_written, m_existed ? &m_was : nullptr);
    if (!why.isEmpty())
        return fail(why);
    if (::rename(configdisk::local(m_written).constData(), configdisk::local(m_replaced).constData()) != 0)
        return fail(QStringLiteral("cannot replace it: ") + configdisk::reasonOf(errno));
    m_committed = true;
    why = configdisk::flushFolder(folder);
    if (!why.isEmpty()) {
        LOG_WARNING().noquote() << "(apcfg)" << m_target << "was replaced, but its folder was not flushed (" + why + ")";
        return false;
    }
    return true;
}

void removeLeftoverWrites(const QString &path)
{
    QString why;
    const QString target = configdisk::writeTarget(AppConfig::resolvePath(path), &why);
    const int removed = target.isEmpty() ? 0 : configdisk::removeLeftovers(target);
    if (removed > 0)
        LOG_INFO().noquote() << "(apcfg) removed" << removed << "files that cut-off writes left beside" << target;
}
