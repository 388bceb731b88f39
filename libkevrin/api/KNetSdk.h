#pragma once
// The entry point of the camera SDK: initialise and release it, search the
// LAN, check packet capture, read the camera protocol version, and receive
// every camera a search finds through sig_deviceSrched.
#include <QObject>
#include <QScopedPointer>

#include "KTypes.h"
#include "kevrin_export.h"

class KEVRIN_EXPORT KNetSdk : public QObject
{
    Q_OBJECT
public:
    // The one instance, created on first use from any thread.
    static KNetSdk *Instance();

    explicit KNetSdk(QObject *parent = nullptr);
    ~KNetSdk() override;

    // dorcArg1, dorcArg3 and reconnectInterval go to the second protocol's
    // library; dedupWindowMs holds back repeated answers of one camera;
    // searchMask: 0x0001 broadcast, 0x0004 sniffer, 0x8000 ONVIF.
    KRetError init(const char *dorcArg1, int maxConnections, int dorcArg3, int reconnectInterval,
                   int dedupWindowMs, int syncTime, unsigned heartbeatInterval, unsigned heartbeatTimeout,
                   int searchMask);
    void release();
    // One search pass; the answers arrive later through sig_deviceSrched.
    KRetError lanSearchOnce();
    bool checkNpcap();
    int getVUKPVersion();

    static QScopedPointer<KNetSdk> self;

signals:
    // Emitted on the search libraries' threads: receivers elsewhere connect
    // queued and must not call back into the SDK on the emitting thread.
    void sig_deviceSrched(const KDevSrchUserData &data);
};
