#include "IPCConnectLanes.h"

#include "IPCLoginMemory.h"

namespace {

// A login, or a refusal: a camera is there.
bool answers(KChannelStatus status)
{
    switch (status) {
    case KCS_CONNECTED:
    case KCS_CONN_LIMIT:
    case KCS_UNAUTHORIZED:
    case KCS_AUTH_FAILED:
    case KCS_CLOSED_REMOTE:
    case KCS_UPGRADING:
    case KCS_INVALID_DEVICE_ID:
    case KCS_INVALID_KEY:
        return true;
    default:
        return false;
    }
}

} // namespace

IPCConnectLanes::IPCConnectLanes(IPCLoginMemory &logins) : m_logins(logins)
{
}

IPCConnectLanes::Attempt IPCConnectLanes::admit(const QString &serial, const QString &address, bool sniffer,
                                                uint64_t nowMs, Pass pass)
{
    Attempt a;
    const bool known = m_logins.known(serial);
    std::lock_guard<std::mutex> l(m_lock);
    if (pass == Pass::NewLogin && m_underWay.contains(serial)) {
        // Its own attempt, with the old values, is under way: these are
        // tried as soon as it ends.
        m_newLoginAfter.insert(QString(serial.constData(), serial.size()));
        a.waits = true;
        return a;
    }
    if (known) {
        a.lane = Main;
        a.priority = KnownPriority;
        admittedLocked(serial, a);
        return a;
    }
    if (backsOffLocked(address, nowMs))
        return a;
    // The camera a login there reached passes the pace once.
    const QString *named = m_named.find(address);
    if (pass == Pass::None && named && *named == serial)
        pass = Pass::Named;
    a.pass = pass;
    if (m_reserved.contains(address)) {
        holdLocked(serial, address, pass, a);
        return a;
    }
    if (const uint64_t *next = m_paced.find(address)) {
        if (nowMs >= *next) {
            m_paced.remove(address);
        } else if (pass == Pass::None) {
            holdLocked(serial, address, pass, a);
            a.wakeInMs = *next - nowMs;
            return a;
        }
        // New login values, or the camera a login there reached, pass the
        // pace; it still holds the others.
    }
    // Its pass is spent; a camera named there since keeps its own.
    if (named && *named == serial)
        m_named.remove(address);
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
    admittedLocked(serial, a);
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

IPCConnectLanes::Outcome IPCConnectLanes::finished(const Attempt &attempt, const QString &serial,
                                                   const QString &address, KChannelStatus status, uint64_t nowMs,
                                                   const QString &reached)
{
    // A login a host gives a made-up serial number is not remembered.
    const bool remembered = status == KCS_CONNECTED && m_logins.loggedIn(serial, address);
    Outcome out;
    std::lock_guard<std::mutex> l(m_lock);
    if (attempt.counted) {
        auto it = m_underWay.find(serial);
        if (it != m_underWay.end() && --it.value() <= 0) {
            m_underWay.erase(it);
            out.newLogin = m_newLoginAfter.remove(serial);
        }
    }
    if (attempt.fresh)
        --m_freshOnMain;
    if (attempt.reserved)
        m_reserved.remove(address);
    // The camera at the address, named by the login that reached it; one
    // tried because it was named names none, so that a host naming made-up
    // serial numbers gets no chain of them past the pace.
    if (!reached.isEmpty() && reached != serial && attempt.pass != Pass::Named) {
        m_named.store(address) = QString(reached.constData(), reached.size());
        out.named = QString(reached.constData(), reached.size());
    }
    const bool answer = answers(status);
    // An attempt answered there that did not end logged in paces its
    // address, as a time-out or a lost handshake where a camera answered
    // before does; a time-out where nothing answered yet is the back-off's.
    const bool answeredBefore = attempt.answered || m_answered.find(address);
    if (attempt.reserved && !remembered &&
        (answer || ((status == KCS_CONNECT_TIMEOUT || status == KCS_ABNORMAL_DISCONNECT) && answeredBefore)))
        m_paced.store(address) = nowMs + PaceMs;
    if (answer) {
        m_answered.store(address) = true;
        m_silent.remove(address);
        return out;
    }
    switch (status) {
    case KCS_CONNECT_TIMEOUT:
        // Only a time-out says that nothing answered there.
        if (!m_answered.find(address))
            silentLocked(address, nowMs);
        return out;
    default: // no attempt ran, or it says nothing of the address
        return out;
    }
}

IPCConnectLanes::Held IPCConnectLanes::takeHeld(const QString &address, uint64_t nowMs, uint64_t *waitMs)
{
    *waitMs = 0;
    std::lock_guard<std::mutex> l(m_lock);
    HeldAt *held = m_held.find(address);
    if (!held || m_reserved.contains(address))
        return Held();
    if (backsOffLocked(address, nowMs)) {
        // Fallen silent: left to their cameras' connect timers.
        m_held.remove(address);
        return Held();
    }
    Held out;
    QString *taken = nullptr;
    if (!held->newLogin.isEmpty()) {
        taken = &held->newLogin;
        out.pass = Pass::NewLogin;
    } else if (!held->named.isEmpty()) {
        taken = &held->named;
        out.pass = Pass::Named;
    } else {
        // New login values and a camera named there pass the pace; the
        // others wait for it.
        if (const uint64_t *next = m_paced.find(address)) {
            if (nowMs < *next) {
                *waitMs = *next - nowMs;
                return Held();
            }
        }
        taken = &held->last;
    }
    // A copy of its own for the caller; the stored text goes under the lock.
    out.serial = QString(taken->constData(), taken->size());
    taken->clear();
    if (held->last.isEmpty() && held->newLogin.isEmpty() && held->named.isEmpty())
        m_held.remove(address);
    return out;
}

bool IPCConnectLanes::holding(const QString &address) const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_held.find(address) != nullptr;
}

bool IPCConnectLanes::linesByKind(const QString &serial, const QString &address) const
{
    if (m_logins.known(serial))
        return false;
    std::lock_guard<std::mutex> l(m_lock);
    return m_answered.find(address) == nullptr;
}

void IPCConnectLanes::clear()
{
    m_logins.clear();
    std::lock_guard<std::mutex> l(m_lock);
    m_answered.clear();
    m_silent.clear();
    m_paced.clear();
    m_held.clear();
    m_named.clear();
    m_underWay.clear();
    m_newLoginAfter.clear();
    m_reserved.clear();
    m_freshOnMain = 0;
}

void IPCConnectLanes::holdLocked(const QString &serial, const QString &address, Pass pass, Attempt &attempt)
{
    // The last one held back there is the one tried: on a line, the camera
    // plugged in last. One with new login values, and one a login there
    // reached, are kept apart, so that no other camera's attempt takes
    // their place.
    HeldAt &held = m_held.store(address);
    attempt.firstHeld = held.last.isEmpty() && held.newLogin.isEmpty() && held.named.isEmpty();
    // Copies of their own, shared with no caller's text, so that only this
    // lock orders their release, whichever thread replaces them.
    const QString own(serial.constData(), serial.size());
    // Held already with the same right or a stronger one: it keeps it.
    QString *const slots[] = {&held.newLogin, &held.named, &held.last}; // strongest first
    const int rank = pass == Pass::NewLogin ? 0 : pass == Pass::Named ? 1 : 2;
    attempt.held = true;
    for (int i = 0; i <= rank; ++i)
        if (*slots[i] == serial)
            return;
    *slots[rank] = own;
    for (int i = rank + 1; i < 3; ++i)
        if (*slots[i] == serial)
            slots[i]->clear();
}

void IPCConnectLanes::admittedLocked(const QString &serial, Attempt &attempt)
{
    ++m_underWay[QString(serial.constData(), serial.size())];
    attempt.counted = true;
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
