#pragma once
// A hash with an age order and a bound: a new key beyond Max pushes out the
// one stored longest ago. What the station remembers of the LAN's hosts
// (serial numbers, addresses) is bounded so, as anyone can make up more.
// Not thread-safe: its owner locks.
#include <list>

#include <QHash>
#include <QString>

template <class V, int Max>
class IPCRemembered
{
public:
    // The entry a new key pushed out.
    struct Forgotten
    {
        bool any = false;
        QString key;
        V value;
    };

    V *find(const QString &key)
    {
        auto it = m_values.find(key);
        return it == m_values.end() ? nullptr : &it->first;
    }
    const V *find(const QString &key) const
    {
        auto it = m_values.constFind(key);
        return it == m_values.constEnd() ? nullptr : &it->first;
    }
    // The key's value, made (V()) and stored last when the key is new. The
    // entry pushed out for it, if any, goes to `forgotten`.
    V &store(const QString &key, Forgotten *forgotten = nullptr)
    {
        auto it = m_values.find(key);
        if (it != m_values.end())
            return it->first;
        m_order.push_back(key);
        if (m_order.size() > size_t(Max)) {
            auto first = m_values.find(m_order.front());
            if (forgotten)
                *forgotten = {true, m_order.front(), first->first};
            m_values.erase(first);
            m_order.pop_front();
        }
        return m_values.insert(key, {V(), std::prev(m_order.end())})->first;
    }
    void remove(const QString &key)
    {
        auto it = m_values.find(key);
        if (it == m_values.end())
            return;
        m_order.erase(it->second);
        m_values.erase(it);
    }
    void clear()
    {
        m_order.clear();
        m_values.clear();
    }
    int size() const { return m_values.size(); }

private:
    std::list<QString> m_order;
    QHash<QString, std::pair<V, std::list<QString>::iterator>> m_values;
};
