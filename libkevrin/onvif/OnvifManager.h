#pragma once
// Entry of the ONVIF client: a process-wide service on a thread of its own
// that runs one WS-Discovery search per local IPv4 address and reports each
// device found once per search cycle.
#include "OnvifRecords.h"
#include "onvif_export.h"

#include <QHash>
#include <QObject>
#include <QScopedPointer>
#include <QSharedPointer>
#include <QStringList>
#include <QThread>

class OnvifSearch;

class ONVIF_EXPORT OnvifManager : public QObject
{
    Q_OBJECT
public:
    static OnvifManager* Instance();

    explicit OnvifManager(QObject* parent = nullptr);
    ~OnvifManager() override;

    // Starts the manager's thread; its slots run there from now on. (A manager
    // given a parent stays on its parent's thread.)
    bool start();
    // Ends the manager's thread and waits for it; the searches are dropped.
    void stop();

signals:
    void sig_deviceSearched(const OnvifDeviceInfo& deviceInfo);

public slots:
    void doAddLocalIP(const QString& ip);
    void doRemoveLocalIP(const QString& ip);
    bool doSearch();

private slots:
    void doFinished();
    void onReceiveDevice(const OnvifDeviceInfo& deviceInfo);

private:
    QThread workThread;
    QHash<QString, QSharedPointer<OnvifSearch>> searches;
    QStringList reported;
    static QScopedPointer<OnvifManager> self;
};
