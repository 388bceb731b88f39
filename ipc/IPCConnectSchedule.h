#pragma once
// The search worker's connect attempts for cameras of a command protocol
// other than 0: one attempt per camera and period, all driven by one timer of
// the thread that made the schedule. Adding, dropping and ending take the same
// time however many cameras there are; a timer per camera would cost a scan
// of all the thread's timers for each.
#include <QElapsedTimer>
#include <QHash>
#include <QMultiMap>
#include <QSharedPointer>
#include <QString>
#include <QTimer>

#include <functional>

class KNetDevice;

class IPCConnectSchedule
{
public:
    using Device = QSharedPointer<KNetDevice>;
    using Attempt = std::function<void(const Device &)>;

    explicit IPCConnectSchedule(Attempt attempt);

    bool contains(const QString &serial) const { return m_entries.contains(serial); }
    // The camera's attempts begin one period from now.
    void add(const QString &serial, const Device &device, int periodMs);
    void remove(const QString &serial);
    int size() const { return m_entries.size(); }

private:
    struct Entry
    {
        Device device;
        qint64 due;
        int periodMs;
    };
    void fire();
    void arm();

    Attempt m_attempt;
    QHash<QString, Entry> m_entries;
    QMultiMap<qint64, QString> m_byDue;
    QElapsedTimer m_clock;
    QTimer m_timer;
};
