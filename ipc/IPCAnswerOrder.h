#pragma once
// The registered cameras' serial numbers in the order of their last search
// answer, the longest silent first: where the registry finds room when a
// host on the LAN makes up more cameras than it keeps. Every operation is
// constant time on average. Not locked: the registry's lock guards it.
#include <list>

#include <QHash>
#include <QString>

class IPCAnswerOrder
{
public:
    // The serial answered now: it goes last, added when new.
    void answered(const QString &serial);
    void remove(const QString &serial);
    void clear();
    int size() const { return m_where.size(); }
    // The longest silent serial; empty when there is none.
    QString first() const { return m_order.empty() ? QString() : m_order.front(); }

private:
    std::list<QString> m_order; // longest silent first
    QHash<QString, std::list<QString>::iterator> m_where;
};
