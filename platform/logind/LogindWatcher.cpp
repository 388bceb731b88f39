/*
 * Turns the login manager's D-Bus messages into Qt signals for suspend, resume and session lock.
 * Construction runs watch, which subscribes to the sleep signal and then asks for this process's
 * session; the answer leads to sessionFound, which subscribes to that session's lock signal. Each
 * outcome is reported by sig_ready: false without a bus or login manager, true otherwise, even
 * when no session was found.
 */
#include "LogindWatcher.h"

#include "Logger.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const char *const kTag = "(logind)";
const char *const kService = "org.freedesktop.login1";
const char *const kManagerPath = "/org/freedesktop/login1";
const char *const kManager = "org.freedesktop.login1.Manager";
const char *const kSession = "org.freedesktop.login1.Session";

} // namespace

LogindWatcher::LogindWatcher(QObject *parent) : LogindWatcher(QDBusConnection::systemBus(), parent)
{
}

LogindWatcher::LogindWatcher(const QDBusConnection &bus, QObject *parent) : QObject(parent), m_bus(bus)
{
    watch();
}

void LogindWatcher::watch()
{
    if (!m_bus.isConnected()) {
        unavailable(QStringLiteral("no system bus"));
        return;
    }
    QDBusConnectionInterface *names = m_bus.interface();
    // A failed query also counts as not registered, because value() of an error reply is a
    // default-constructed false.
    if (!names || !names->isServiceRegistered(QString::fromLatin1(kService)).value()) {
        unavailable(QStringLiteral("no login manager on the system bus"));
        return;
    }
    // The slot is matched by its text at run time, so renaming onPrepareForSleep or changing its
    // parameter breaks this without a compile error.
    m_bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kManagerPath), QString::fromLatin1(kManager),
                  QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));

    // Asynchronous: a blocking call would stall the window while the bus is slow.
    QDBusMessage ask = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kManagerPath),
                                                      QString::fromLatin1(kManager), QStringLiteral("GetSessionByPID"));
    ask << quint32(QCoreApplication::applicationPid());
    // Being a child of this object, the pending call goes away with it, and a late answer then
    // reaches nobody.
    auto *pending = new QDBusPendingCallWatcher(m_bus.asyncCall(ask), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        // Deleted later, not now, because this object is still in the middle of emitting finished.
        call->deleteLater();
        QDBusPendingReply<QDBusObjectPath> reply = *call;
        if (reply.isError()) {
            // Suspend and resume still arrive; only the lock is missing.
            LOG_INFO().noquote() << kTag << "no login session of our own:" << reply.error().message();
            emit sig_ready(true);
            return;
        }
        sessionFound(reply.value().path());
    });
}

void LogindWatcher::sessionFound(const QString &path)
{
    // Stored before sig_ready goes out, so a receiver can already read sessionPath(). After a
    // failed lookup the path stays empty although sig_ready carries true.
    m_sessionPath = path;
    m_bus.connect(QString::fromLatin1(kService), path, QString::fromLatin1(kSession), QStringLiteral("Lock"), this,
                  SLOT(onLock()));
    emit sig_ready(true);
}

void LogindWatcher::unavailable(const QString &why)
{
    LOG_INFO().noquote() << kTag << "power and session events not watched:" << why;
    // Queued: the constructor's caller has not connected yet.
    QMetaObject::invokeMethod(this, [this] { emit sig_ready(false); }, Qt::QueuedConnection);
}

void LogindWatcher::onPrepareForSleep(bool start)
{
    // The login manager sends true just before the machine sleeps and false after it has woken.
    if (start)
        emit sig_suspending();
    else
        emit sig_resumed();
}

void LogindWatcher::onLock()
{
    emit sig_sessionLocked();
}
