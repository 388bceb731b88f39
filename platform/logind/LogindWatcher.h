#pragma once
// Suspend, resume and the lock of this process's login session, from the
// system login manager on D-Bus. Lives on the thread that creates it.
#include <QDBusConnection>
#include <QObject>
#include <QString>

class LogindWatcher : public QObject
{
    Q_OBJECT
public:
    // Watches on `bus` (the system bus unless given). The session is looked
    // up asynchronously; signals arrive once the bus has answered.
    explicit LogindWatcher(QObject *parent = nullptr);
    LogindWatcher(const QDBusConnection &bus, QObject *parent);

    // Object path of our session once it is known, else empty.
    QString sessionPath() const { return m_sessionPath; }

signals:
    void sig_suspending();
    void sig_resumed();
    void sig_sessionLocked();
    // The session lookup has ended, found or not (for waiting in tests).
    void sig_ready(bool watching);

private slots:
    void onPrepareForSleep(bool start);
    void onLock();

private:
    void watch();
    void sessionFound(const QString &path);
    void unavailable(const QString &why);

    QDBusConnection m_bus;
    QString m_sessionPath;
};
