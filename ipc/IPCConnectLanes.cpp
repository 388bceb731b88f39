#include "IPCConnectLanes.h"

template <class V>
V *IPCConnectLanes::Remembered<V>::find(const QString &key)
{
    auto it = values.find(key);
    return it == values.end() ? nullptr : &it->first;
}

template <class V>
const V *IPCConnectLanes::Remembered<V>::find(const QString &key) const
{
    auto it = values.constFind(key);
    return it == values.constEnd() ? nullptr : &it->first;
}

template <class V>
V &IPCConnectLanes::Remembered<V>::store(const QString &key)
{
    auto it = values.find(key);
    if (it != values.end())
        return it->first;
    order.push_back(key);
    if (order.size() > size_t(MaxRemembered)) {
        values.remove(order.front());
        order.pop_front();
    }
    return values.insert(key, {V(), std::prev(order.end())})->first;
}

template <class V>
void IPCConnectLanes::Remembered<V>::remove(const QString &key)
{
    auto it = values.find(key);
    if (it == values.end())
        return;
    order.erase(it->second);
    values.erase(it);
}

template <class V>
void IPCConnectLanes::Remembered<V>::clear()
{
    order.clear();
    values.clear();
}

IPCConnectLanes::Attempt IPCConnectLanes::admit(const QString &serial, const QString &address, bool sniffer,
                                                uint64_t nowMs)
{
    std::lock_guard<std::mutex> l(m_lock);
    Attempt a;
    if (m_loggedIn.find(serial) || m_answered.find(address)) {
        a.lane = Main;
        a.priority = m_loggedIn.find(serial) ? KnownPriority : CommandPriority;
        return a;
    }
    if (const Silence *s = m_silent.find(address)) {
        a.lane = nowMs < s->notBefore ? Refused : Probe;
        return a;
    }
    if (sniffer && m_freshOnMain < SnifferShare) {
        ++m_freshOnMain;
        a.lane = Main;
        a.fresh = true;
        return a;
    }
    a.lane = Probe;
    return a;
}

bool IPCConnectLanes::start(Attempt &attempt, const QString &serial, const QString &address, uint64_t nowMs)
{
    std::lock_guard<std::mutex> l(m_lock);
    if (m_loggedIn.find(serial) || m_answered.find(address))
        return true;
    const Silence *s = m_silent.find(address);
    if ((s && nowMs < s->notBefore) || m_probing.contains(address))
        return false;
    m_probing.insert(address);
    attempt.probing = true;
    return true;
}

void IPCConnectLanes::finished(const Attempt &attempt, const QString &serial, const QString &address,
                               KChannelStatus status, uint64_t nowMs)
{
    std::lock_guard<std::mutex> l(m_lock);
    if (attempt.fresh)
        --m_freshOnMain;
    if (attempt.probing)
        m_probing.remove(address);
    if (status == KCS_CONNECTED) {
        m_loggedIn.store(serial) = true;
        m_answered.store(address) = true;
        m_silent.remove(address);
        return;
    }
    switch (status) {
    case KCS_CONNECT_TIMEOUT:
        break;
    // A refusal is an answer: a camera is there.
    case KCS_CONN_LIMIT:
    case KCS_UNAUTHORIZED:
    case KCS_AUTH_FAILED:
    case KCS_CLOSED_REMOTE:
    case KCS_UPGRADING:
    case KCS_INVALID_DEVICE_ID:
    case KCS_INVALID_KEY:
        m_answered.store(address) = true;
        m_silent.remove(address);
        return;
    default: // no attempt ran, or it says nothing of the address
        return;
    }
    // Only a time-out says that nothing answered there.
    if (m_answered.find(address))
        return;
    // Attempts that ran side by side count once: the wait grows only with
    // an attempt made after the last wait was over.
    Silence &s = m_silent.store(address);
    if (s.attempts > 0 && nowMs < s.notBefore)
        return;
    ++s.attempts;
    uint64_t wait = FirstBackoffMs;
    for (int i = 1; i < s.attempts && wait < uint64_t(MaxBackoffMs); ++i)
        wait *= 2;
    s.notBefore = nowMs + qMin<uint64_t>(wait, MaxBackoffMs);
}

void IPCConnectLanes::clear()
{
    std::lock_guard<std::mutex> l(m_lock);
    m_loggedIn.clear();
    m_answered.clear();
    m_silent.clear();
    m_probing.clear();
    m_freshOnMain = 0;
}
