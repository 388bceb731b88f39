/*
 * Keeps serials in order of their latest answer, newest last, with a lookup from each serial to
 * its list position.
 */
#include "IPCAnswerOrder.h"

void IPCAnswerOrder::answered(const QString &serial)
{
    const auto it = m_where.find(serial);
    if (it != m_where.end()) {
        // splice moves the node itself, so the iterator stored in m_where stays valid.
        m_order.splice(m_order.end(), m_order, it.value());
        return;
    }
    m_where.insert(serial, m_order.insert(m_order.end(), serial));
}

void IPCAnswerOrder::remove(const QString &serial)
{
    const auto it = m_where.find(serial);
    if (it == m_where.end())
        return;
    m_order.erase(it.value());
    m_where.erase(it);
}

void IPCAnswerOrder::clear()
{
    m_order.clear();
    m_where.clear();
}
