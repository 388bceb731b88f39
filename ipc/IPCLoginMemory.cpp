#include "IPCLoginMemory.h"

#include "zd_tick.h"

IPCLoginMemory::IPCLoginMemory() : IPCLoginMemory(zd_tick_ms)
{
}

IPCLoginMemory::IPCLoginMemory(Clock clock) : m_clock(std::move(clock))
{
}

void IPCLoginMemory::answered(const QString &serial, const QString &address, uint64_t tickMs)
{
    std::lock_guard<std::mutex> l(m_lock);
    seenLocked(serial, address, tickMs);
}

void IPCLoginMemory::gone(const QString &serial, const QString &address)
{
    std::lock_guard<std::mutex> l(m_lock);
    Presence *p = m_present.find(address);
    if (!p)
        return;
    for (int i = 0; i < p->size(); ++i) {
        if (p->at(i).serial == serial) {
            p->remove(i);
            break;
        }
    }
    if (p->isEmpty())
        m_present.remove(address);
    if (QVector<QString> *here = m_here.find(address)) {
        here->removeOne(serial);
        if (here->isEmpty())
            m_here.remove(address);
    }
}

bool IPCLoginMemory::loggedIn(const QString &serial, const QString &address)
{
    std::lock_guard<std::mutex> l(m_lock);
    // Kept at the address even when made up: the camera there keeps its
    // room while its session lasts, and its loss is named. Stored again:
    // the address logged in at last is forgotten last.
    QVector<QString> here;
    if (QVector<QString> *was = m_here.find(address)) {
        here = std::move(*was);
        m_here.remove(address);
    }
    here.removeOne(serial);
    here.prepend(serial);
    if (here.size() > HerePerAddress)
        here.resize(HerePerAddress);
    m_here.store(address) = std::move(here);
    const bool known = m_known.find(serial) != nullptr;
    if (!known && presentLocked(address, serial) >= PerAddress)
        return false;
    seenLocked(serial, address, m_clock());
    // Logged in again: it goes last.
    m_known.remove(serial);
    m_known.store(serial) = true;
    return true;
}

bool IPCLoginMemory::known(const QString &serial) const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_known.find(serial) != nullptr;
}

bool IPCLoginMemory::loggedInHere(const QString &serial, const QString &address) const
{
    std::lock_guard<std::mutex> l(m_lock);
    const QVector<QString> *here = m_here.find(address);
    return here && here->contains(serial);
}

bool IPCLoginMemory::holds(const QString &serial, const QString &address) const
{
    std::lock_guard<std::mutex> l(m_lock);
    const QVector<QString> *here = m_here.find(address);
    return here && here->first() == serial;
}

bool IPCLoginMemory::crowded(const QString &address) const
{
    std::lock_guard<std::mutex> l(m_lock);
    return presentLocked(address, QString()) >= PerAddress;
}

bool IPCLoginMemory::madeUp(const QString &serial, const QString &address) const
{
    std::lock_guard<std::mutex> l(m_lock);
    return !m_known.find(serial) && presentLocked(address, serial) >= PerAddress;
}

void IPCLoginMemory::clear()
{
    std::lock_guard<std::mutex> l(m_lock);
    m_known.clear();
    m_present.clear();
    m_here.clear();
}

int IPCLoginMemory::presentLocked(const QString &address, const QString &besides) const
{
    const Presence *p = m_present.find(address);
    if (!p)
        return 0;
    const uint64_t now = m_clock();
    int n = 0;
    for (const Seen &s : *p)
        // An answer stamped after the clock was read is present too.
        if (s.serial != besides && (s.tickMs >= now || now - s.tickMs < uint64_t(PresentMs)))
            ++n;
    return n;
}

void IPCLoginMemory::seenLocked(const QString &serial, const QString &address, uint64_t tickMs)
{
    // Stored again: the address seen last is forgotten last.
    Presence p;
    if (Presence *was = m_present.find(address)) {
        p = std::move(*was);
        m_present.remove(address);
    }
    for (int i = 0; i < p.size(); ++i) {
        if (p[i].serial == serial) {
            p.remove(i);
            break;
        }
    }
    p.prepend(Seen{serial, tickMs});
    // One more than the count that matters, so that besides any one serial
    // PerAddress others are still counted.
    if (p.size() > PerAddress + 1)
        p.resize(PerAddress + 1);
    m_present.store(address) = std::move(p);
}
