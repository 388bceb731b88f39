/*
 * Runs a dbus-daemon of its own on a socket in a temporary directory and answers there as
 * org.freedesktop.login1. The constructor writes the configuration, starts the daemon and reads
 * back its address; a failure leaves the address empty and a reason in m_problem.
 * publishLoginManager() then exports the manager and session objects over one named connection,
 * and withdrawLoginManager() takes that connection down again. Bus calls arrive in the manager's
 * slots, and signals emitted on either object go out to the bus.
 */
#include "fake_logind.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QElapsedTimer>
#include <QFile>

QDBusObjectPath FakeLoginManager::GetSessionByPID(uint pid)
{
    askedPids << pid;
    if (!knowsCaller) {
        // The error takes the place of the normal reply, so the empty path returned below is not
        // sent.
        sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSessionForPID"),
                       QStringLiteral("PID %1 does not belong to any known session").arg(pid));
        return QDBusObjectPath();
    }
    return QDBusObjectPath(sessionPath);
}

PrivateSystemBus::PrivateSystemBus()
{
    const QString socket = m_dir.filePath(QStringLiteral("system_bus_socket"));
    const QString config = m_dir.filePath(QStringLiteral("system.conf"));
    QFile conf(config);
    if (!conf.open(QIODevice::WriteOnly)) {
        m_problem = QStringLiteral("cannot write the bus configuration");
        return;
    }
    conf.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig>\n  <type>system</type>\n  <listen>unix:path=%1</listen>\n"
                              "  <auth>EXTERNAL</auth>\n"
                              "  <policy context=\"default\">\n    <allow user=\"*\"/>\n    <allow own=\"*\"/>\n"
                              "    <allow send_destination=\"*\"/>\n    <allow receive_sender=\"*\"/>\n"
                              "  </policy>\n</busconfig>\n")
                   .arg(socket)
                   .toUtf8());
    conf.close();
    // Without forking, the daemon stays the direct child that the destructor terminates;
    // descriptor 1 is the stdout read below.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                    QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(10000)) {
        m_problem = QStringLiteral("dbus-daemon (package dbus-daemon) would not start");
        return;
    }
    QElapsedTimer t;
    t.start();
    while (!m_daemon.canReadLine() && t.elapsed() < 10000)
        m_daemon.waitForReadyRead(100);
    m_address = QString::fromLocal8Bit(m_daemon.readLine()).trimmed();
    if (m_address.isEmpty())
        m_problem = QStringLiteral("dbus-daemon printed no address");
}

PrivateSystemBus::~PrivateSystemBus()
{
    withdrawLoginManager();
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(5000))
        m_daemon.kill();
    // Reaps a killed daemon, so that QProcess is not destroyed while it still runs.
    m_daemon.waitForFinished(5000);
}

void PrivateSystemBus::withdrawLoginManager()
{
    if (!m_conn.isConnected())
        return;
    m_conn.unregisterService(QStringLiteral("org.freedesktop.login1"));
    // Uses the path as it is now, so sessionPath must not change between publishing and
    // withdrawing.
    m_conn.unregisterObject(manager.sessionPath);
    m_conn.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
    // Frees the connection name; otherwise the next connectToBus() under it would return the old
    // connection.
    QDBusConnection::disconnectFromBus(m_conn.name());
    m_conn = QDBusConnection(QStringLiteral("unset"));
}

bool PrivateSystemBus::publishLoginManager()
{
    withdrawLoginManager();
    m_conn = QDBusConnection::connectToBus(m_address, QStringLiteral("fake-login-manager"));
    if (!m_conn.isConnected())
        return false;
    const auto all = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals;
    // The name comes last, so a client that sees it appear finds both objects in place.
    return m_conn.registerObject(QStringLiteral("/org/freedesktop/login1"), &manager, all)
           && m_conn.registerObject(manager.sessionPath, &session, all)
           && m_conn.registerService(QStringLiteral("org.freedesktop.login1"));
}
