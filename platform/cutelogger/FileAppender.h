#pragma once
#include "AbstractStringAppender.h"

#include <QFile>
#include <mutex>

// Appends formatted lines to one file, flushing after every line so that a
// crash loses nothing already logged. The folder is created when missing.
class CUTELOGGER_EXPORT FileAppender : public AbstractStringAppender
{
public:
    explicit FileAppender(const QString &fileName = QString());
    ~FileAppender() override;

    QString fileName() const;
    void setFileName(const QString &fileName);

protected:
    void append(const QDateTime &time, Logger::LogLevel level, const char *file, int line,
                const char *function, const QString &category, const QString &message) override;

    // Both with the file lock held (derived appenders use them while rolling).
    bool openFileLocked();
    void closeFileLocked();
    void writeLocked(const QByteArray &text);
    QFile &fileLocked() { return m_file; }

    mutable std::mutex m_fileLock;

private:
    QFile m_file;
    bool m_reportedOpenFailure = false;
};
