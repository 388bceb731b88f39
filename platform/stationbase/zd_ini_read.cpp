#include "zd_ini_read.h"

#include "zd_ini_lines.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <atomic>
#include <climits>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(strerror(error));
}

const char kUnreachable[] = "cannot reach its copy for reading through /proc: ";

IniReadFailure failureOf(IniReadFailure::Kind kind, int error = 0, qint64 bytes = 0, const QString &name = {})
{
    IniReadFailure f;
    f.kind = kind;
    f.error = error;
    f.bytes = bytes;
    f.name = name;
    return f;
}

} // namespace

QString IniReadFailure::text() const
{
    switch (kind) {
    case None:
        break;
    case System:
        return systemError(error);
    case NotRegularFile:
        return QStringLiteral("not a regular file");
    case LargerThan:
        return QStringLiteral("larger than %1 bytes").arg(bytes);
    case NotUtf16:
        return QStringLiteral("its text is not the UTF-16 its byte-order mark announces");
    case NoMemory:
        return QStringLiteral("no memory for reading: ") + systemError(error);
    case CopyUnreachable:
        return QLatin1String(kUnreachable) + systemError(error);
    case CopyIsAnotherFile:
        return QLatin1String(kUnreachable) + name + QStringLiteral(" is another file");
    case CopyNotOpened:
        return QLatin1String(kUnreachable) + name + QStringLiteral(" could not be opened");
    }
    return QString();
}

QByteArray readIniBytes(const QString &path, qint64 maxBytes, bool *exists, QString *error, IniReadFailure *failure)
{
    IniReadFailure failed;
    const auto fail = [&](IniReadFailure::Kind kind) {
        failed = failureOf(kind, errno, maxBytes);
        *error = failed.text();
    };
    // Non-blocking: a FIFO put in the file's place must not hang the reader.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT)
            fail(IniReadFailure::System);
        if (failure)
            *failure = failed;
        return {};
    }
    *exists = true;
    QByteArray bytes;
    struct stat st;
    if (fstat(fd, &st) != 0)
        fail(IniReadFailure::System);
    else if (!S_ISREG(st.st_mode))
        fail(IniReadFailure::NotRegularFile);
    else if (st.st_size > maxBytes)
        fail(IniReadFailure::LargerThan);
    else {
        bytes.resize(int(st.st_size) + 1);
        qint64 got = 0;
        for (;;) {
            if (got == bytes.size()) {
                if (got > maxBytes) {
                    fail(IniReadFailure::LargerThan);
                    break;
                }
                bytes.resize(int(qMin(maxBytes + 1, got * 2 + 4096)));
            }
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                fail(IniReadFailure::System);
            if (n <= 0)
                break;
            got += n;
        }
        bytes.resize(int(got));
    }
    ::close(fd);
    if (!error->isEmpty())
        bytes.clear();
    if (failure)
        *failure = failed;
    return bytes;
}

namespace {

// A modification time of its own for each read: QSettings then never answers
// from what it parsed for an earlier file under the same descriptor name.
std::atomic<qint64> readCount{0};

bool writeAll(int fd, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

std::atomic<const char *> descriptorFolder{"/proc/self/fd"};

// Why QSettings, handed `name`, would not parse the copy `fd` of `size`
// bytes; None when the name leads to it.
IniReadFailure unreachable(const QString &name, int fd, qint64 size)
{
    struct stat byName, byFd;
    if (::stat(QFile::encodeName(name).constData(), &byName) != 0 || ::fstat(fd, &byFd) != 0)
        return failureOf(IniReadFailure::CopyUnreachable, errno);
    if (byName.st_dev != byFd.st_dev || byName.st_ino != byFd.st_ino || byName.st_size != size)
        return failureOf(IniReadFailure::CopyIsAnotherFile, 0, 0, name);
    return IniReadFailure();
}

// The copy's bytes, read back.
QByteArray readCopy(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_size > INT_MAX)
        return QByteArray();
    QByteArray bytes(int(st.st_size), Qt::Uninitialized);
    qint64 got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, size_t(bytes.size() - got), off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    bytes.resize(int(got));
    return bytes;
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// `value` with each "," outside quotes written as the escape "\x2c", which
// the settings library reads as a character of the text, not as a list's
// separator. The hex digits right after it are escaped too, as the library
// would read them into that escape.
QByteArray commasAsText(const QByteArray &value)
{
    QByteArray out;
    out.reserve(value.size() + 8);
    bool quoted = false;
    for (int i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\\' && i + 1 < value.size()) {
            out += value.mid(i++, 2);
            continue;
        }
        if (c == '"')
            quoted = !quoted;
        if (c != ',' || quoted) {
            out += c;
            continue;
        }
        out += "\\x2c";
        for (; i + 1 < value.size() && isHexDigit(value[i + 1]); ++i)
            out += "\\x" + QByteArray::number(uchar(value[i + 1]), 16);
    }
    return out;
}

// `bytes` with the "@" doubled where a value begins with one, also inside a
// leading quote: "@@" reads as a text that begins with "@", so QSettings
// then gives that text as the file holds it.
QByteArray valuesAsTexts(const QByteArray &bytes, bool commasKept = false)
{
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 16);
    int start = 0;
    while (start < bytes.size()) {
        int end = start;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        QByteArray line = bytes.mid(start, end - start);
        const QByteArray t = line.trimmed();
        const int eq = t.startsWith('[') || t.startsWith(';') || t.startsWith('#') ? -1 : line.indexOf('=');
        if (eq >= 0) {
            int i = eq + 1;
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
                ++i;
            if (i < line.size() && line[i] == '"')
                ++i;
            if (i < line.size() && line[i] == '@')
                line.insert(i, '@');
            if (commasKept)
                line = line.left(eq + 1) + commasAsText(line.mid(eq + 1));
        }
        out += line;
        if (end < bytes.size())
            out += bytes[end];
        start = end + 1;
    }
    return out;
}

// A process that still runs, whoever's it is.
bool stillRuns(qint64 pid)
{
    return pid > 0 && pid <= INT_MAX && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

} // namespace

int removeOldReadCopies()
{
    static const QRegularExpression old(QStringLiteral("^zendrel-ini-(\\d{1,10})-\\d{1,10}\\.ini$"));
    int removed = 0;
    for (const QString &folder : {QStringLiteral("/dev/shm"), QDir::tempPath()}) {
        const QStringList names =
            QDir(folder).entryList({QStringLiteral("zendrel-ini-*.ini")}, QDir::Files | QDir::Hidden | QDir::System);
        for (const QString &name : names) {
            const QRegularExpressionMatch m = old.match(name);
            const QByteArray file = QFile::encodeName(folder + QLatin1Char('/') + name);
            struct stat st;
            if (m.hasMatch() && ::lstat(file.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
                st.st_uid == ::geteuid() && !stillRuns(m.captured(1).toLongLong()) && ::unlink(file.constData()) == 0)
                ++removed;
        }
    }
    return removed;
}

void setIniReadDescriptorFolder(const char *folder)
{
    descriptorFolder = folder;
}

IniRead::IniRead(const QString &path, qint64 maxBytes, bool eachLineAlone)
{
    const QByteArray bytes = readIniBytes(path, maxBytes, &m_exists, &m_error, &m_failure);
    if (!m_error.isEmpty())
        parse(QByteArray());
    else if (!eachLineAlone)
        parse(bytes);
    else {
        const IniText text = iniTextAsRead(bytes);
        if (text.undecodable) {
            m_failure = failureOf(IniReadFailure::NotUtf16);
            m_error = m_failure.text();
        }
        parse(text.readable);
    }
}

IniRead::IniRead(const QByteArray &text) : m_exists(true)
{
    parse(text);
}

void IniRead::parse(const QByteArray &bytes)
{
    QString name;
    if (m_error.isEmpty()) {
        m_fd = ::memfd_create("zendrel-ini", MFD_CLOEXEC);
        const qint64 stamp = ++readCount;
        const struct timespec times[2] = {{time_t(stamp), 0}, {time_t(stamp), 0}};
        if (m_fd < 0 || !writeAll(m_fd, bytes) || ::futimens(m_fd, times) != 0) {
            m_failure = failureOf(IniReadFailure::NoMemory, errno);
        } else {
            name = QStringLiteral("%1/%2").arg(QFile::decodeName(descriptorFolder.load())).arg(m_fd);
            // A name that does not lead to the copy would read as an empty file without an error.
            m_failure = unreachable(name, m_fd, bytes.size());
        }
        m_error = m_failure.text();
    }
    // Without a copy, a path under which no file can exist reads as an empty file.
    m_ini = std::make_unique<QSettings>(m_error.isEmpty() ? name : QStringLiteral("/dev/null/unread.ini"),
                                        QSettings::IniFormat);
    m_ini->setIniCodec("utf-8");
    // QSettings parses at construction; a copy it found but could not open would read as empty.
    if (m_error.isEmpty() && m_ini->status() == QSettings::AccessError) {
        m_failure = failureOf(IniReadFailure::CopyNotOpened, 0, 0, name);
        m_error = m_failure.text();
        m_ini = std::make_unique<QSettings>(QStringLiteral("/dev/null/unread.ini"), QSettings::IniFormat);
    }
    // The whole file parsed now, as its key list parses it: asked for one
    // value first, the library parses only the group it looks that value up
    // in, and a group such as [System/] would hide the keys of [System].
    m_ini->allKeys();
}

QSettings &IniRead::texts()
{
    if (!m_texts)
        m_texts = std::make_unique<IniRead>(valuesAsTexts(m_fd >= 0 && m_error.isEmpty() ? readCopy(m_fd) : QByteArray()));
    return m_texts->ini();
}

QString IniRead::lineText(const QString &key)
{
    if (!m_lineTexts)
        m_lineTexts = std::make_unique<IniRead>(
            valuesAsTexts(m_fd >= 0 && m_error.isEmpty() ? readCopy(m_fd) : QByteArray(), true));
    return m_lineTexts->ini().value(key).toString();
}

IniRead::~IniRead()
{
    m_lineTexts.reset();
    m_texts.reset();
    m_ini.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}
