#pragma once
// The GUI thread's responsiveness as a short timer of its own sees it: the
// longest time between two of its ticks while the thread runs its events.
#include "zd_tick.h"

#include <QTimer>

#include <algorithm>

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
        });
        m_last = zd_tick_ms();
        m_timer.start(tickMs);
    }
    uint64_t longestGapMs() const { return m_longest; }

private:
    QTimer m_timer;
    uint64_t m_last = 0;
    uint64_t m_longest = 0;
};

} // namespace ipctest
