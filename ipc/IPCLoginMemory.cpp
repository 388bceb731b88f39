#include "IPCLoginMemory.h"

bool IPCLoginMemory::loggedIn(const QString &serial, const QString &address)
{
    std::lock_guard<std::mutex> l(m_lock);
    if (const QString *at = m_addressOf.find(serial)) {
        // Logged in again: it goes last, with the address it holds a place at.
        const QString kept = *at;
        m_addressOf.remove(serial);
        m_addressOf.store(serial) = kept;
        return true;
    }
    if (crowdedLocked(address))
        return false;
    Serials::Forgotten forgotten;
    m_addressOf.store(serial, &forgotten) = address;
    ++m_serialsAt[address];
    if (forgotten.any && --m_serialsAt[forgotten.value] <= 0)
        m_serialsAt.remove(forgotten.value);
    return true;
}

bool IPCLoginMemory::known(const QString &serial) const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_addressOf.find(serial) != nullptr;
}

bool IPCLoginMemory::crowded(const QString &address) const
{
    std::lock_guard<std::mutex> l(m_lock);
    return crowdedLocked(address);
}

bool IPCLoginMemory::madeUp(const QString &serial, const QString &address) const
{
    std::lock_guard<std::mutex> l(m_lock);
    return !m_addressOf.find(serial) && crowdedLocked(address);
}

void IPCLoginMemory::clear()
{
    std::lock_guard<std::mutex> l(m_lock);
    m_addressOf.clear();
    m_serialsAt.clear();
}

bool IPCLoginMemory::crowdedLocked(const QString &address) const
{
    return m_serialsAt.value(address) >= PerAddress;
}
