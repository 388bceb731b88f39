#pragma once
// One file download from the update server over FTP with explicit TLS, on the
// caller's thread, abortable from any other thread. Not exported: the update
// services build on it inside the library.
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>

class OTABase : public QObject
{
    Q_OBJECT

public:
    // A libcurl-style progress function; its client pointer is the OTABase
    // object that runs the transfer.
    typedef int (*ProgressFunction)(void *client, double dltotal, double dlnow, double ultotal,
                                    double ulnow);

    explicit OTABase(QObject *parent = nullptr);
    ~OTABase() override;

    // Downloads `url` into `file` (through "<file>.part", renamed over `file`
    // only when the whole file arrived and the server confirmed it). Time-outs
    // in seconds; a time-out of 0 or less puts no limit on the whole transfer.
    // `progressFunction` is a ProgressFunction or null. A file larger than
    // `maxBytes` (when above 0) ends the transfer, and its part is removed.
    bool curlDownloadFile(const QString &url, const QString &file, int connectTimeout, int timeout,
                          void *progressFunction, qint64 maxBytes = 0);

    // Ends the running transfer at its next progress call; a no-op when idle.
    void abortDownload();

protected:
    // Moves the service into `thread` and starts it; `started` and `finished`
    // run there when the thread starts and ends.
    template <class Service>
    void startOnThread(QThread &thread, void (Service::*started)(), void (Service::*finished)())
    {
        m_shut.store(false);
        // After a stop the object already lives in the (finished) thread.
        if (this->thread() != &thread)
            moveToThread(&thread);
        Service *self = static_cast<Service *>(this);
        connect(&thread, &QThread::started, self, started, Qt::UniqueConnection);
        connect(&thread, &QThread::finished, self, finished, Qt::UniqueConnection);
        thread.start(QThread::InheritPriority);
    }

    // Ends a running download and the thread, and waits for it without a
    // limit. Downloads stay refused until the next start, so a closing service
    // never waits for a transfer queued behind its abort.
    void stopOnThread(QThread &thread);

private:
    struct Transfer;
    friend struct Transfer;

    void *m_curl = nullptr; // the easy handle; touched only by the transferring thread
    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_shut{false};
    ProgressFunction m_progress = nullptr;
};
