#include "IPCConnectSchedule.h"

#include <climits>

IPCConnectSchedule::IPCConnectSchedule(Attempt attempt) : m_attempt(std::move(attempt))
{
    m_clock.start();
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { fire(); });
}

void IPCConnectSchedule::add(const QString &serial, const Device &device, int periodMs)
{
    remove(serial);
    const qint64 due = m_clock.elapsed() + periodMs;
    m_entries.insert(serial, Entry{device, due, periodMs});
    m_byDue.insert(due, serial);
    arm();
}

void IPCConnectSchedule::remove(const QString &serial)
{
    const auto it = m_entries.find(serial);
    if (it == m_entries.end())
        return;
    for (auto d = m_byDue.find(it->due); d != m_byDue.end() && d.key() == it->due; ++d) {
        if (d.value() == serial) {
            m_byDue.erase(d);
            break;
        }
    }
    m_entries.erase(it);
    arm();
}

void IPCConnectSchedule::fire()
{
    const qint64 now = m_clock.elapsed();
    // Each due camera once; one that is late goes on a period from now.
    QList<Device> due;
    while (!m_byDue.isEmpty() && m_byDue.firstKey() <= now) {
        const QString serial = m_byDue.take(m_byDue.firstKey());
        Entry &e = m_entries[serial];
        e.due = now + e.periodMs;
        m_byDue.insert(e.due, serial);
        due << e.device;
    }
    arm();
    for (const Device &device : qAsConst(due))
        m_attempt(device);
}

void IPCConnectSchedule::arm()
{
    if (m_byDue.isEmpty()) {
        m_timer.stop();
        return;
    }
    const qint64 wait = qMax<qint64>(0, m_byDue.firstKey() - m_clock.elapsed());
    if (!m_timer.isActive() || m_timer.remainingTime() > wait)
        m_timer.start(int(qMin<qint64>(wait, INT_MAX)));
}
