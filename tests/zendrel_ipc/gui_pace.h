#pragma once
// The GUI thread's responsiveness as a short timer of its own sees it: the
// longest time between two of its ticks while the thread runs its events.
// The thread waits for its events as the program's does, so that its own
// waiting costs no time of the machine.
#include "zd_tick.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace ipctest {

class GuiPace
{
public:
    explicit GuiPace(int tickMs = 20)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const uint64_t now = zd_tick_ms();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
            if (m_done && (m_done() || now > m_deadline))
                m_loop.quit();
        });
        m_last = zd_tick_ms();
        m_timer.start(tickMs);
    }
    // Runs the thread's events until done holds, looked at on each tick, or
    // ms have passed; true when it holds.
    bool runUntil(const std::function<bool()> &done, int ms)
    {
        m_done = done;
        m_deadline = zd_tick_ms() + uint64_t(ms);
        m_loop.exec();
        m_done = nullptr;
        return done();
    }
    uint64_t longestGapMs() const { return m_longest; }

private:
    QTimer m_timer;
    QEventLoop m_loop;
    std::function<bool()> m_done;
    uint64_t m_deadline = 0;
    uint64_t m_last = 0;
    uint64_t m_longest = 0;
};

} // namespace ipctest
