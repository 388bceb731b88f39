#include "IPCConnectLanes.h"

#include "IPCLoginMemory.h"

IPCConnectLanes::IPCConnectLanes(IPCLoginMemory &logins) : m_logins(logins)
{
}

IPCConnectLanes::Attempt IPCConnectLanes::admit(const QString &serial, const QString &address, bool sniffer,
                                                uint64_t nowMs)
{
    Attempt a;
    if (m_logins.known(serial)) {
        a.lane = Main;
        a.priority = KnownPriority;
        return a;
    }
    std::lock_guard<std::mutex> l(m_lock);
    if (m_reserved.contains(address) || backsOffLocked(address, nowMs))
        return a;
    if (const uint64_t *next = m_paced.find(address)) {
        if (nowMs < *next)
            return a;
        m_paced.remove(address);
    }
    m_reserved.insert(address);
    a.reserved = true;
    if (m_answered.find(address)) {
        a.lane = Main;
        a.answered = true;
    } else if (m_silent.find(address)) {
        a.lane = Probe;
    } else if (sniffer && m_freshOnMain < SnifferShare) {
        ++m_freshOnMain;
        a.lane = Main;
        a.fresh = true;
    } else {
        a.lane = Probe;
    }
    return a;
}

bool IPCConnectLanes::start(const Attempt &attempt, const QString &serial, const QString &address, uint64_t nowMs)
{
    if (!attempt.reserved || m_logins.known(serial))
        return true;
    std::lock_guard<std::mutex> l(m_lock);
    // Fallen silent while it was queued (a known camera's attempt there timed out).
    return !backsOffLocked(address, nowMs);
}

void IPCConnectLanes::finished(const Attempt &attempt, const QString &serial, const QString &address,
                               KChannelStatus status, uint64_t nowMs)
{
    // A login a host gives any serial number: not remembered beyond the
    // address's few, and paced.
    const bool remembered = status == KCS_CONNECTED && m_logins.loggedIn(serial, address);
    std::lock_guard<std::mutex> l(m_lock);
    if (attempt.fresh)
        --m_freshOnMain;
    if (attempt.reserved)
        m_reserved.remove(address);
    // A login that reached another camera there paces it as a login a host
    // gives any serial number does.
    if (attempt.reserved && attempt.answered &&
        ((status == KCS_CONNECTED && !remembered) || status == KCS_CONNECT_TIMEOUT ||
         status == KCS_INVALID_DEVICE_ID))
        m_paced.store(address) = nowMs + PaceMs;
    switch (status) {
    case KCS_CONNECTED:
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
    case KCS_CONNECT_TIMEOUT:
        // Only a time-out says that nothing answered there.
        if (!m_answered.find(address))
            silentLocked(address, nowMs);
        return;
    default: // no attempt ran, or it says nothing of the address
        return;
    }
}

void IPCConnectLanes::clear()
{
    m_logins.clear();
    std::lock_guard<std::mutex> l(m_lock);
    m_answered.clear();
    m_silent.clear();
    m_paced.clear();
    m_reserved.clear();
    m_freshOnMain = 0;
}

bool IPCConnectLanes::backsOffLocked(const QString &address, uint64_t nowMs) const
{
    const Silence *s = m_silent.find(address);
    return s && nowMs < s->notBefore;
}

void IPCConnectLanes::silentLocked(const QString &address, uint64_t nowMs)
{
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
