#pragma once
// A private system bus (dbus-daemon started by the test) with a login
// manager of the test's own on it: the manager object and one session, both
// emitting the signals the test asks for.
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class FakeLoginManager : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/_3");
    QList<uint> askedPids;
    bool knowsCaller = true;

public slots:
    QDBusObjectPath GetSessionByPID(uint pid);

signals:
    void PrepareForSleep(bool start);
};

class FakeSession : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
signals:
    void Lock();
    void Unlock();
};

class PrivateSystemBus
{
public:
    // Starts dbus-daemon; address() is empty when it did not come up.
    PrivateSystemBus();
    ~PrivateSystemBus();
    QString address() const { return m_address; }
    QString problem() const { return m_problem; }

    // Puts the fake login manager on the bus under its well-known name;
    // withdraw takes it off again.
    bool publishLoginManager();
    void withdrawLoginManager();

    FakeLoginManager manager;
    FakeSession session;

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QString m_problem;
    QDBusConnection m_conn{QStringLiteral("unset")};
};
