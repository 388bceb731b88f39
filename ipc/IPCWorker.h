#pragma once
// Wires the command signals to the two command workers and owns the set-up
// thread. Commands flow exactly between start() and stop().
#include <QMetaObject>
#include <QObject>
#include <QThread>

class IPCWorker : public QObject
{
    Q_OBJECT
public:
    static IPCWorker *Instance();

    void start();
    // Stops the flow of commands, then ends the set-up thread once its running
    // command has returned; queued set-up commands are dropped. Waits at most
    // waitMs (-1: without limit); true once the thread has ended.
    bool stop(int waitMs = -1);

    QThread *setupThread() { return &m_setupThread; }

private:
    IPCWorker();

    QThread m_setupThread;
    QMetaObject::Connection m_daemonConnection;
    QMetaObject::Connection m_setupConnection;
};
