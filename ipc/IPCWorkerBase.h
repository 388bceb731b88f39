#pragma once
// The common part of the two command workers: a table from command value to
// handler. Handlers return 0 or a negative value, which nobody reads; what a
// command achieved travels only as IPCEvent signals.
#include <QHash>
#include <QObject>
#include <QVariant>
#include <functional>

class IPCWorkerBase : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<int(const QVariant &, const QVariant &, const QVariant &)>;

    // Filled by the worker's constructor. Replace entries only while no
    // command flows (tests put slow or recording handlers here).
    void setHandler(int cmd, const Handler &handler);
    // The handler of cmd; an empty function for an unknown value.
    Handler handlerOf(int cmd) const { return m_handlers.value(cmd); }

protected:
    IPCWorkerBase() = default;

private:
    QHash<int, Handler> m_handlers;
};
