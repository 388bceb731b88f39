/*
 * Formats a record, then takes m_fileLock and appends the UTF-8 text to the file. The file is
 * opened by the first record that needs it, not by the constructor or setFileName; a record that
 * finds it cannot be opened is dropped, and the next one tries again. The methods ending in Locked
 * expect the caller to hold m_fileLock, which is not recursive.
 */
#include "FileAppender.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>

FileAppender::FileAppender(const QString &fileName)
{
    m_file.setFileName(fileName);
}

FileAppender::~FileAppender()
{
    // Comes before taking m_fileLock: detaching waits for records in flight, and their append
    // needs that lock.
    detachFromLoggers();
    std::lock_guard<std::mutex> l(m_fileLock);
    closeFileLocked();
}

QString FileAppender::fileName() const
{
    std::lock_guard<std::mutex> l(m_fileLock);
    return m_file.fileName();
}

void FileAppender::setFileName(const QString &fileName)
{
    std::lock_guard<std::mutex> l(m_fileLock);
    closeFileLocked();
    m_file.setFileName(fileName);
    // A new name earns its own failure message.
    m_reportedOpenFailure = false;
}

bool FileAppender::openFileLocked()
{
    if (m_file.isOpen())
        return true;
    // No name set means no file output, without a message.
    if (m_file.fileName().isEmpty())
        return false;
    QDir().mkpath(QFileInfo(m_file.fileName()).absolutePath());
    if (m_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        m_reportedOpenFailure = false;
        return true;
    }
    // Tell once on the console; repeating it for every line helps nobody.
    if (!m_reportedOpenFailure) {
        std::fprintf(stderr, "cannot open log file %s: %s\n", qPrintable(m_file.fileName()),
                     qPrintable(m_file.errorString()));
        m_reportedOpenFailure = true;
    }
    return false;
}

void FileAppender::closeFileLocked()
{
    if (m_file.isOpen())
        m_file.close();
}

void FileAppender::append(const QDateTime &time, Logger::LogLevel level, const char *file, int line,
                          const char *function, const QString &category, const QString &message)
{
    const QByteArray text = formattedString(time, level, file, line, function, category, message).toUtf8();
    std::lock_guard<std::mutex> l(m_fileLock);
    writeLocked(text);
}

void FileAppender::writeLocked(const QByteArray &text)
{
    if (!openFileLocked())
        return;
    m_file.write(text);
    m_file.flush();
}
