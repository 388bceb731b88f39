/*
 * Runs sniffer, broadcast and ONVIF searches on connected adapters from one table keyed by adapter
 * name. Each change triggers a pass that rereads the adapters, stops searches where the connection
 * went, starts sniffers at once and queues broadcast and ONVIF starts to the handler's thread,
 * where repeating timers retry until none is pending. passMutex keeps passes and retries apart and
 * is taken before adapterMutex, which guards the table and is released before calls into the
 * search library, since that library's request for adapter details locks it too.
 */
#include "NetworkMonitorHandler.h"
#include "NetAdapterList.h"
#include "NetworkMonitor.h"

#include "Logger.h"

#include <QMetaObject>
#include <atomic>
#include <functional>
#include <mutex>
#include <string.h>

LOGGING_CATEGORY("kevrin")

namespace {

// Bits of the mask given to init; 0x8005 turns on all three searches.
constexpr int kBroadcast = 0x0001;
constexpr int kSniffer = 0x0004;
constexpr int kOnvif = 0x8000;
constexpr int kOk = 100;
constexpr int kAlreadyStarted = 104;
constexpr int kNoRecord = 111;
constexpr int kUnknownAdapter = 255;

std::mutex instanceMutex;
std::atomic<NetworkMonitorHandler*> instance{nullptr};

std::mutex adapterMutex;
// Rows are not removed: an adapter that goes away stays with connected false, so its flags and
// registered addresses are still there to stop its searches by.
QHash<QString, NetworkMonitorHandler::AdapterEntry> adapterTable;

// One pass over the table at a time: the change callback runs on the
// monitor's thread and on the handler's, the retry slots on the handler's.
std::mutex passMutex;

QSharedPointer<NetworkMonitor> monitor;   // created and dropped on the handler's thread

NetworkMonitorHandler::Backend& backend()
{
    static NetworkMonitorHandler::Backend b = NetworkMonitorHandler::systemBackend();
    return b;
}

// A search that already runs counts as started; otherwise the retry timer would go on asking for
// it.
bool runs(int result)
{
    return result == kOk || result == kAlreadyStarted;
}

void copyText(char* field, size_t size, const QString& text)
{
    QByteArray b = text.toLatin1();
    size_t n = qMin(size_t(b.size()), size - 1);
    memset(field, 0, size);
    memcpy(field, b.constData(), n);
}

// The slot is found by name and runs later on the target's thread; without a target the request is
// dropped.
void invokeOnvif(const char* slot, const QString& ip)
{
    QObject* target = backend().onvif ? backend().onvif() : nullptr;
    if (target)
        QMetaObject::invokeMethod(target, slot, Qt::QueuedConnection, Q_ARG(QString, ip));
}

} // namespace

NetworkMonitorHandler::NetworkMonitorHandler() = default;

void NetworkMonitorHandler::setBackend(const Backend& b)
{
    backend() = b;
}

// The first caller creates the handler, which then belongs to that caller's thread; init must run
// on the same thread, because moveToThread can only push an object away from the current one.
NetworkMonitorHandler* NetworkMonitorHandler::Instance()
{
    if (!instance) {
        std::lock_guard<std::mutex> lock(instanceMutex);
        if (!instance)
            instance = new NetworkMonitorHandler;
    }
    return instance;
}

bool NetworkMonitorHandler::init(int m, vukc_sadp_search_cb searchCallback, vukc_sadp_log_cb logCallback)
{
    mask = m;
    vukc_sadp_callbacks_s callbacks{logCallback, searchCallback, &NetworkMonitorHandler::VUK_GET_NIC_INFO_FUNC};
    if (backend().sadpInit)
        backend().sadpInit(&callbacks);
    // From here the slots run on the handler's thread, including finished(), which completes
    // before stop() gets past its wait.
    moveToThread(&thread);
    connect(&thread, &QThread::started, this, &NetworkMonitorHandler::started, Qt::UniqueConnection);
    connect(&thread, &QThread::finished, this, &NetworkMonitorHandler::finished, Qt::UniqueConnection);
    thread.start(QThread::InheritPriority);
    return true;
}

void NetworkMonitorHandler::stop()
{
    thread.quit();
    thread.wait();
}

QHash<QString, NetworkMonitorHandler::AdapterEntry> NetworkMonitorHandler::adapters()
{
    std::lock_guard<std::mutex> lock(adapterMutex);
    return adapterTable;
}

// The timers are made here rather than in the constructor because a QTimer belongs to the thread
// that creates it and must be started and stopped there.
void NetworkMonitorHandler::started()
{
    const int interval = backend().retryIntervalMs;
    bcTimer.reset(new QTimer);
    connect(bcTimer.data(), &QTimer::timeout, this, &NetworkMonitorHandler::onSadpStartBCTimeout, Qt::UniqueConnection);
    bcTimer->setInterval(interval);
    onvifTimer.reset(new QTimer);
    connect(onvifTimer.data(), &QTimer::timeout, this, &NetworkMonitorHandler::onStartOnvifTimeout, Qt::UniqueConnection);
    onvifTimer->setInterval(interval);
    readTimer.reset(new QTimer);
    readTimer->setSingleShot(true);
    readTimer->setInterval(interval);
    connect(readTimer.data(), &QTimer::timeout, this, [] { NETWORK_CONNECTION_CHANGED_CALLBACK(false); });
    if ((mask & kOnvif) && backend().onvifStart)
        backend().onvifStart();
    if (backend().readAdapters) {
        // A scripted adapter list has no change source: one first pass.
        NETWORK_CONNECTION_CHANGED_CALLBACK(true);
    } else {
        monitor.reset(new NetworkMonitor(&NetworkMonitorHandler::NETWORK_CONNECTION_CHANGED_CALLBACK));
        // Runs the first pass on this thread; the slots it queues wait until started() returns to
        // the event loop.
        monitor->start();
    }
}

void NetworkMonitorHandler::finished()
{
    for (QSharedPointer<QTimer>* t : {&bcTimer, &onvifTimer, &readTimer}) {
        if (*t)
            (*t)->stop();
        t->reset();
    }
    if ((mask & kOnvif) && backend().onvifStop)
        backend().onvifStop();
    // Joins the monitor's thread, so a pass in progress there ends first.
    monitor.reset();
}

bool NetworkMonitorHandler::isIPAddressValid(const NetAdapter& adapter)
{
    for (const auto& pair : adapter.ipAddresses) {
        LOG_DEBUG("(nwmnthd) valid ip addr : %s", qUtf8Printable(pair.first));
        if (!pair.first.isEmpty() && pair.first != QLatin1String("0.0.0.0"))
            return true;
    }
    return false;
}

// Clears connected everywhere, then sets it for the adapters just read, so what is left false has
// gone. Started flags survive, and a new name gets a row with all of them clear. On a failed read
// the table stays untouched.
bool NetworkMonitorHandler::rereadAdapters()
{
    QVector<NetAdapter> list;
    int r = backend().readAdapters ? backend().readAdapters(list) : NetAdapterList::read(list);
    if (r != 0) {
        // Leave every search as it is and read again soon: a read that fails
        // once says nothing about the adapters.
        LOG_WARNING("(nwmnthd) adapters not readable (%d), retrying", r);
        return false;
    }
    std::lock_guard<std::mutex> lock(adapterMutex);
    for (auto it = adapterTable.begin(); it != adapterTable.end(); ++it)
        it->connected = false;
    for (const NetAdapter& a : list) {
        AdapterEntry& e = adapterTable[a.name];
        e.adapter = a;
        e.connected = true;
    }
    return true;
}

void NetworkMonitorHandler::setFlag(const QString& name, bool AdapterEntry::*flag, bool value)
{
    std::lock_guard<std::mutex> lock(adapterMutex);
    auto it = adapterTable.find(name);
    if (it != adapterTable.end())
        (*it).*flag = value;
}

void NetworkMonitorHandler::NETWORK_CONNECTION_CHANGED_CALLBACK(bool immediately)
{
    NetworkMonitorHandler* h = Instance();
    std::lock_guard<std::mutex> pass(passMutex);
    if (!rereadAdapters()) {
        // Queued because this may be the monitor's thread, and the timer has to be started on the
        // handler's.
        QMetaObject::invokeMethod(h, "onReadAdaptersRetry", Qt::QueuedConnection);
        return;
    }
    // Deciding on a copy leaves adapterMutex free during the library calls below; setFlag writes
    // the outcomes back to the table.
    QHash<QString, AdapterEntry> entries = adapters();
    const int m = h->mask;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const AdapterEntry& e = it.value();
        const QString& name = it.key();
        const QByteArray utf8 = name.toUtf8();
        const QString& desc = e.adapter.description;
        if (!e.connected) {
            if ((m & kSniffer) && e.snifferStarted) {
                LOG_INFO("(nwmnthd) v2 stop sniffer %s : [%s]", qUtf8Printable(name), qUtf8Printable(desc));
                backend().sadpStop(VUKC_SADP_KIND_SNIFFER, utf8.constData());
                setFlag(name, &AdapterEntry::snifferStarted, false);
            }
            if ((m & kBroadcast) && e.bcStarted) {
                LOG_INFO("(nwmnthd) v2 stop bc %s : [%s]", qUtf8Printable(name), qUtf8Printable(desc));
                QMetaObject::invokeMethod(h, "onSadpStopBC", Qt::QueuedConnection);
                backend().sadpStop(VUKC_SADP_KIND_BROADCAST, utf8.constData());
                setFlag(name, &AdapterEntry::bcStarted, false);
            }
            if ((m & kOnvif) && e.onvifStarted) {
                QMetaObject::invokeMethod(h, "onStopOnvif", Qt::QueuedConnection);
                // onvifIps holds what was registered, which can differ from the adapter's present
                // addresses.
                for (const QString& ip : e.onvifIps)
                    invokeOnvif("doRemoveLocalIP", ip);
                std::lock_guard<std::mutex> lock(adapterMutex);
                AdapterEntry& t = adapterTable[name];
                t.onvifStarted = false;
                t.onvifIps.clear();
            }
            continue;
        }
        // Needs no IP address, so it starts right here. A failure leaves the flag clear and the
        // next pass tries again; no timer does.
        if ((m & kSniffer) && !e.snifferStarted) {
            LOG_INFO("(nwmnthd) v2 start sniffer %s : [%s]", qUtf8Printable(name), qUtf8Printable(desc));
            int r = backend().sadpStart(VUKC_SADP_KIND_SNIFFER, utf8.constData());
            if (runs(r))
                setFlag(name, &AdapterEntry::snifferStarted, true);
            else
                LOG_ERROR("(nwmnthd) v2 start sniffer ret = %d", r);
        }
        if (m & kBroadcast) {
            if (!e.bcStarted) {
                QMetaObject::invokeMethod(h, "onSadpStartBC", Qt::QueuedConnection, Q_ARG(bool, immediately));
            } else {
                bool same = false;
                for (const auto& pair : e.adapter.ipAddresses)
                    same = same || pair.first == e.sadpIp;
                if (!same) {
                    LOG_INFO("(nwmnthd) v2 stop bc");
                    QMetaObject::invokeMethod(h, "onSadpStopBC", Qt::QueuedConnection);
                    backend().sadpStop(VUKC_SADP_KIND_BROADCAST, utf8.constData());
                    setFlag(name, &AdapterEntry::bcStarted, false);
                    // Queued after the stop, so a timer the stop slot ended is armed again, or the
                    // start is tried at once when immediately is true.
                    QMetaObject::invokeMethod(h, "onSadpStartBC", Qt::QueuedConnection, Q_ARG(bool, immediately));
                }
            }
        }
        if ((m & kOnvif) && !e.onvifStarted)
            QMetaObject::invokeMethod(h, "onStartOnvif", Qt::QueuedConnection, Q_ARG(bool, immediately));
    }
}

void NetworkMonitorHandler::restartTimer(const QSharedPointer<QTimer>& timer, bool allDone)
{
    if (!timer)
        return;
    if (allDone)
        timer->stop();
    else if (!timer->isActive())
        timer->start();
}

void NetworkMonitorHandler::onSadpStartBC(bool immediately)
{
    if (immediately)
        onSadpStartBCTimeout();
    else if (bcTimer && !bcTimer->isActive())
        bcTimer->start();
}

// Stopping one adapter's search must not cancel the retries other adapters
// still wait for: the timer starts over instead.
void NetworkMonitorHandler::stopRetry(const QSharedPointer<QTimer>& timer, bool AdapterEntry::*flag)
{
    if (!timer)
        return;
    timer->stop();
    std::lock_guard<std::mutex> lock(adapterMutex);
    for (const AdapterEntry& e : qAsConst(adapterTable)) {
        if (e.connected && !(e.*flag)) {
            timer->start();
            return;
        }
    }
}

void NetworkMonitorHandler::onSadpStopBC()
{
    stopRetry(bcTimer, &AdapterEntry::bcStarted);
}

// Runs start on every connected adapter whose flag is still clear and that has
// an address; the retry timer keeps running while any of them is left.
void NetworkMonitorHandler::startPending(int bit, bool AdapterEntry::*flag, const QSharedPointer<QTimer>& timer,
                                         const std::function<bool(const QString&, const AdapterEntry&)>& start)
{
    bool allDone = true;
    if (mask & bit) {
        // Held over the whole loop so that no change pass stops or starts a search between the
        // copy and the start.
        std::lock_guard<std::mutex> pass(passMutex);
        const QHash<QString, AdapterEntry> entries = adapters();
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            const AdapterEntry& e = it.value();
            if (!e.connected || e.*flag)
                continue;
            if (!isIPAddressValid(e.adapter) || !start(it.key(), e))
                allDone = false;
        }
    }
    restartTimer(timer, allDone);
}

void NetworkMonitorHandler::onSadpStartBCTimeout()
{
    startPending(kBroadcast, &AdapterEntry::bcStarted, bcTimer, [](const QString& name, const AdapterEntry& e) {
        LOG_INFO("(nwmnthd) v2 start bc %s : [%s]", qUtf8Printable(name), qUtf8Printable(e.adapter.description));
        int r = backend().sadpStart(VUKC_SADP_KIND_BROADCAST, name.toUtf8().constData());
        if (!runs(r)) {
            LOG_ERROR("(nwmnthd) v2 start bc err %d", r);
            return false;
        }
        setFlag(name, &AdapterEntry::bcStarted, true);
        return true;
    });
}

void NetworkMonitorHandler::onStartOnvif(bool immediately)
{
    if (immediately)
        onStartOnvifTimeout();
    else if (onvifTimer && !onvifTimer->isActive())
        onvifTimer->start();
}

void NetworkMonitorHandler::onStopOnvif()
{
    stopRetry(onvifTimer, &AdapterEntry::onvifStarted);
}

void NetworkMonitorHandler::onStartOnvifTimeout()
{
    startPending(kOnvif, &AdapterEntry::onvifStarted, onvifTimer, [](const QString& name, const AdapterEntry& e) {
        // startPending has checked for a usable address, so the loop runs at least once and sets
        // the flag. The queued calls give no result, hence the unconditional true.
        for (const auto& pair : e.adapter.ipAddresses) {
            invokeOnvif("doAddLocalIP", pair.first);
            std::lock_guard<std::mutex> lock(adapterMutex);
            AdapterEntry& t = adapterTable[name];
            t.onvifIps.append(pair.first);
            t.onvifStarted = true;
        }
        return true;
    });
}

void NetworkMonitorHandler::onReadAdaptersRetry()
{
    if (readTimer && !readTimer->isActive())
        readTimer->start();
}

// Takes adapterMutex but not passMutex: passes hold passMutex while they call the library, and a
// request arriving during such a call would deadlock on it.
int NetworkMonitorHandler::VUK_GET_NIC_INFO_FUNC(char* adapterName, vuk_nic_info_s* info)
{
    if (!info) {
        qCritical("(nwmnthd) no adapter record");
        return kNoRecord;
    }
    const QString name = QString::fromUtf8(adapterName ? adapterName : "");
    std::lock_guard<std::mutex> lock(adapterMutex);
    auto it = adapterTable.find(name);
    if (it == adapterTable.end())
        return kUnknownAdapter;
    const NetAdapter& a = it->adapter;
    if (!a.ipAddresses.isEmpty()) {
        copyText(info->ip, sizeof info->ip, a.ipAddresses.first().first);
        copyText(info->mask, sizeof info->mask, a.ipAddresses.first().second);
    }
    // Remembered as the library received it, for the next pass to compare with the adapter's
    // addresses.
    it->sadpIp = QString::fromLatin1(info->ip, int(strnlen(info->ip, sizeof info->ip)));
    if (!a.gateways.isEmpty())
        copyText(info->gateway, sizeof info->gateway, a.gateways.first().first);
    // The length is kept between 0 and the field's size; bytes past macLength stay as the caller
    // had them.
    memcpy(info->mac, a.mac, size_t(qBound(0, a.macLength, int(sizeof info->mac))));
    return kOk;
}
