// Reading and atomically rewriting the settings files.
#include "AppConfigFile.h"

#include "AppConfig.h"
#include "Logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QVector>
#include <atomic>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

LOGGING_CATEGORY("main")

namespace {

// Larger than any settings file the program writes, by far.
constexpr qint64 kMaxIniSize = 64LL * 1024 * 1024;

void setUtf8(QSettings &ini)
{
    ini.setIniCodec("utf-8");
}

// The file's text without the lines QSettings cannot read as a group or a
// key: a line without "=", a group without "]", and "#" comments (which
// QSettings would take for keys). A UTF-8 byte-order mark and CR line ends
// are dropped as well; they lose nothing. `dropped` gets the line numbers.
QByteArray readableLines(const QByteArray &text, QVector<int> &dropped)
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
        const bool readable = t.isEmpty() || t.startsWith(';') ||
                              (t.startsWith('[') ? t.contains(']') : !t.startsWith('#') && t.contains('='));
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

bool fsyncPath(const QString &path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

std::unique_ptr<IniRead> openIni(const QString &path)
{
    const QString file = AppConfig::resolvePath(path);
    auto ini = std::make_unique<IniRead>(file, kMaxIniSize);
    if (!ini->error().isEmpty())
        LOG_WARNING().noquote() << "(apcfg) settings not read from" << file << "(" + ini->error() + ")";
    return ini;
}

// A name of its own for every new file: QSettings keeps what it parsed of a
// file name and could take a new file for an old one.
static QString newFileName(const QString &target)
{
    static std::atomic<unsigned> count{0};
    return QStringLiteral("%1.%2-%3.new").arg(target).arg(QCoreApplication::applicationPid()).arg(++count);
}

IniWrite::IniWrite(const QString &path) : m_target(AppConfig::resolvePath(path)), m_temp(newFileName(m_target))
{
    QDir().mkpath(QFileInfo(m_target).absolutePath());
    if (carryOver())
        return;
    // Not in a form QSettings reads cleanly after all: start the new file
    // afresh and carry over the keys it could read.
    QMap<QString, QVariant> keys;
    for (const QString &key : m_ini->allKeys())
        keys.insert(key, m_ini->value(key));
    m_ini.reset();
    QFile::remove(m_temp);
    m_ini = std::make_unique<QSettings>(m_temp, QSettings::IniFormat);
    setUtf8(*m_ini);
    for (auto it = keys.constBegin(); it != keys.constEnd(); ++it)
        m_ini->setValue(it.key(), it.value());
}

IniWrite::~IniWrite()
{
    m_ini.reset();
    if (!m_committed)
        QFile::remove(m_temp);
}

// The readable lines of the current file into the new one, which QSettings
// then opens; false when it still finds something it cannot read.
bool IniWrite::carryOver()
{
    QByteArray text;
    QFile current(m_target);
    if (current.exists()) {
        if (!current.open(QIODevice::ReadOnly))
            m_readError = current.errorString();
        else if (current.size() > kMaxIniSize)
            m_readError = QStringLiteral("larger than %1 bytes").arg(kMaxIniSize);
        else
            text = current.readAll();
    }
    QVector<int> dropped;
    const QByteArray readable = readableLines(text, dropped);
    if (!dropped.isEmpty())
        LOG_WARNING().noquote() << "(apcfg)" << m_target << (dropped.size() == 1 ? "line" : "lines")
                                << lineList(dropped) << "could not be read and" << (dropped.size() == 1 ? "is" : "are")
                                << "dropped from the file";
    if (!readable.isEmpty()) {
        QFile temp(m_temp);
        if (!temp.open(QIODevice::WriteOnly) || temp.write(readable) != readable.size())
            m_readError = QStringLiteral("cannot write %1: %2").arg(m_temp, temp.errorString());
    }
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
    if (!m_readError.isEmpty())
        return fail(m_readError);
    // The new file read cleanly, so the status tells of this write alone.
    m_ini->sync();
    const QSettings::Status status = m_ini->status();
    m_ini.reset();
    if (status != QSettings::NoError)
        return fail(status == QSettings::AccessError ? QStringLiteral("no access") : QStringLiteral("format error"));
    if (!QFile::exists(m_temp)) {
        // Nothing to write and no file yet: the file is an empty one.
        QFile empty(m_temp);
        if (!empty.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("cannot write %1: %2").arg(m_temp, empty.errorString()));
    }
    if (QFile::exists(m_target))
        QFile::setPermissions(m_temp, QFile::permissions(m_target)); // as the file it replaces
    if (!fsyncPath(m_temp, O_RDONLY))
        return fail(QStringLiteral("cannot flush %1").arg(m_temp));
    if (::rename(QFile::encodeName(m_temp).constData(), QFile::encodeName(m_target).constData()) != 0)
        return fail(QStringLiteral("cannot replace it: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    m_committed = true;
    // The rename itself reaches the disk with the folder.
    fsyncPath(QFileInfo(m_target).absolutePath(), O_RDONLY | O_DIRECTORY);
    return true;
}
