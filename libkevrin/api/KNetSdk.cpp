#include "KNetSdk.h"

#include <atomic>

#include <QMutex>

#include "KNetSdkImpl.h"

QScopedPointer<KNetSdk> KNetSdk::self;

namespace {

// Created on first use, so that a first Instance() during the library's
// static initialisation finds it.
QMutex &creation()
{
    static QMutex m;
    return m;
}

// The instance as published after creation: the first test of Instance()
// reads it without the lock, which only an atomic allows.
std::atomic<KNetSdk *> published{nullptr};

void emitFound(const KDevSrchUserData &record) { emit KNetSdk::Instance()->sig_deviceSrched(record); }

} // namespace

KNetSdk *KNetSdk::Instance()
{
    if (KNetSdk *p = published.load())
        return p;
    QMutexLocker g(&creation());
    if (!self)
        self.reset(new KNetSdk(nullptr));
    published.store(self.data());
    return self.data();
}

KNetSdk::KNetSdk(QObject *parent) : QObject(parent)
{
    kRegisterDevSrchUserDataMetaType();
    KNetSdkImpl::setSearchResultSink(&emitFound);
}

// The instance goes when the library is unloaded: from then on search
// answers are no longer reported.
KNetSdk::~KNetSdk()
{
    KNetSdk *me = this;
    if (published.compare_exchange_strong(me, nullptr))
        KNetSdkImpl::setSearchResultSink(nullptr);
}

KRetError KNetSdk::init(const char *dorcArg1, int maxConnections, int dorcArg3, int reconnectInterval,
                        int dedupWindowMs, int syncTime, unsigned heartbeatInterval, unsigned heartbeatTimeout,
                        int searchMask)
{
    return KNetSdkImpl::Instance()->init(dorcArg1, maxConnections, dorcArg3, reconnectInterval, dedupWindowMs,
                                         syncTime, heartbeatInterval, heartbeatTimeout, searchMask);
}

void KNetSdk::release() { KNetSdkImpl::Instance()->release(); }

KRetError KNetSdk::lanSearchOnce() { return KNetSdkImpl::Instance()->lanSearchOnce(); }

bool KNetSdk::checkNpcap() { return KNetSdkImpl::Instance()->checkNpcap(); }

int KNetSdk::getVUKPVersion() { return KNetSdkImpl::Instance()->getVUKPVersion(); }
