#pragma once
// Keeps the camera searches running on every connected adapter, and only
// there: reacts to the network monitor's changes, starts and stops the
// search library's sniffer and broadcast searches per adapter and registers
// the adapters' addresses with the ONVIF client.
#include "NetAdapter.h"
#include "vukc_sadp.h"

#include <QHash>
#include <QObject>
#include <QSharedPointer>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <functional>

class NetworkMonitor;

class NetworkMonitorHandler : public QObject {
    Q_OBJECT
public:
    struct AdapterEntry {
        NetAdapter adapter;
        bool connected = false;
        bool bcStarted = false;
        bool snifferStarted = false;
        bool onvifStarted = false;
        QString sadpIp;
        QStringList onvifIps;
    };

    // What the handler drives; tests replace it before init.
    struct Backend {
        int (*sadpInit)(const vukc_sadp_callbacks_s*) = nullptr;
        int (*sadpStart)(int kind, const char* adapter) = nullptr;
        int (*sadpStop)(int kind, const char* adapter) = nullptr;
        // Null: the kernel's network monitor reads adapters and reports changes.
        int (*readAdapters)(QVector<NetAdapter>& out) = nullptr;
        QObject* (*onvif)() = nullptr;   // receives "doAddLocalIP" / "doRemoveLocalIP"
        void (*onvifStart)() = nullptr;
        void (*onvifStop)() = nullptr;
        int retryIntervalMs = 2000;
    };
    static Backend systemBackend();
    static void setBackend(const Backend& backend);

    static NetworkMonitorHandler* Instance();

    bool init(int mask, vukc_sadp_search_cb searchCallback, vukc_sadp_log_cb logCallback);
    void stop();

    static void NETWORK_CONNECTION_CHANGED_CALLBACK(bool immediately);
    static int VUK_GET_NIC_INFO_FUNC(char* adapterName, vuk_nic_info_s* info);
    static bool isIPAddressValid(const NetAdapter& adapter);

    // A copy of the adapter table (for diagnostics and tests).
    static QHash<QString, AdapterEntry> adapters();

public slots:
    void started();
    void finished();
    void onSadpStartBC(bool immediately);
    void onSadpStopBC();
    void onSadpStartBCTimeout();
    void onStartOnvif(bool immediately);
    void onStopOnvif();
    void onStartOnvifTimeout();
    void onReadAdaptersRetry();

private:
    NetworkMonitorHandler();
    static bool rereadAdapters();
    static void setFlag(const QString& name, bool AdapterEntry::*flag, bool value);
    void restartTimer(const QSharedPointer<QTimer>& timer, bool allDone);
    void startPending(int bit, bool AdapterEntry::*flag, const QSharedPointer<QTimer>& timer,
                      const std::function<bool(const QString&, const AdapterEntry&)>& start);
    void stopRetry(const QSharedPointer<QTimer>& timer, bool AdapterEntry::*flag);

    QThread thread;
    int mask = 4;
    QSharedPointer<QTimer> bcTimer;
    QSharedPointer<QTimer> onvifTimer;
    // Retries a failed adapter read instead of waiting for the next change.
    QSharedPointer<QTimer> readTimer;
};
