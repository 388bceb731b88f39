#pragma once
// Camera objects that note where and when they end: their deleter runs on
// the thread that lets the last reference go.
#include "KNetDevice.h"
#include "KText.h"
#include "zd_tick.h"

#include <QCoreApplication>
#include <QMap>
#include <QSharedPointer>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ipctest {

class DeviceEnds : public std::enable_shared_from_this<DeviceEnds>
{
public:
    static std::shared_ptr<DeviceEnds> create(int devices)
    {
        return std::shared_ptr<DeviceEnds>(new DeviceEnds(devices));
    }

    // Camera i, of the second protocol, with the serial number.
    QSharedPointer<KNetDevice> make(int i, const QString &serial)
    {
        KDevSrchUserData r;
        kSetText(r.SerialNo, serial);
        r.NetProtocolSet = 0x80;
        r.CmdProto = KPROTO_VUKC;
        std::shared_ptr<DeviceEnds> self = shared_from_this();
        QSharedPointer<KNetDevice> d(new KNetDevice(KPROTO_VUKC, 1, 1), [self, i](KNetDevice *p) {
            delete p;
            self->note(i);
        });
        d->setUserData(r);
        return d;
    }

    int ended() const { return m_ended.load(); }
    // Read once ended() counts them all.
    uint64_t endedAt(int i) const { return m_at[size_t(i)]; }
    // How many ended on each thread that is not a thread pool's, by its name.
    QMap<QString, int> offPool() const
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_offPool;
    }
    std::string offPoolText() const
    {
        std::string text;
        const QMap<QString, int> off = offPool();
        for (auto it = off.begin(); it != off.end(); ++it)
            text += it.key().toStdString() + ": " + std::to_string(it.value()) + "; ";
        return text;
    }

private:
    explicit DeviceEnds(int devices) : m_at(size_t(devices), 0) {}

    void note(int i)
    {
        QThread *t = QThread::currentThread();
        const bool gui = t == QCoreApplication::instance()->thread();
        // Qt names every thread of a QThreadPool so.
        const bool pooled = !gui && t->objectName() == QLatin1String("Thread (pooled)");
        {
            std::lock_guard<std::mutex> l(m_lock);
            m_at[size_t(i)] = zd_tick_ms();
            if (!pooled)
                ++m_offPool[gui ? QStringLiteral("GUI thread") : t->objectName()];
        }
        m_ended.fetch_add(1);
    }

    mutable std::mutex m_lock;
    std::vector<uint64_t> m_at;
    QMap<QString, int> m_offPool;
    std::atomic<int> m_ended{0};
};

} // namespace ipctest
