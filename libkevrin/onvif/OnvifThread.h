#pragma once
// The process-wide ONVIF command queue. Callers on any thread append
// (device record, command, argument); a pacing thread asks every 100 ms for
// the next command, which runs on the thread that owns this object (it needs
// a running event loop). Results come back as signals keyed by the device's
// service address.
#include "OnvifDevice.h"
#include "OnvifRecords.h"

#include <QImage>
#include <QList>
#include <QScopedPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariant>

#include <atomic>
#include <mutex>

class OnvifThread : public QThread
{
    Q_OBJECT
public:
    static OnvifThread* Instance();

    explicit OnvifThread(QObject* parent = nullptr);
    ~OnvifThread() override;

    // Finds the device of `deviceData.onvifAddr` or creates it, and gives it
    // the record's login and address. Only on the owning thread; elsewhere null.
    OnvifDevice* getDevice(const OnvifDeviceData& deviceData);

signals:
    void receiveImage(const QString& url, const QImage& image);
    void receiveEvent(const QString& url, const OnvifEventInfo& event);
    void receiveResult(const QString& url, const QString& cmd, const QVariant& data);

public slots:
    void stop();
    // Runs the first queued command. Returns at once while a command runs, so
    // a call delivered inside that command's wait takes nothing.
    void work();
    // Only queues; safe from any thread.
    void append(const OnvifDeviceData& deviceData, const QString& cmd, const QVariant& data = QVariant());

protected:
    void run() override;

private:
    void runCommand(OnvifDevice* device, const QString& cmd, const QVariantList& args);
    void remove(const QString& onvifAddr);

    std::mutex mutex;      // guards the three queue lists
    std::mutex runMutex;   // held by the pacing thread for a whole run
    std::atomic<bool> stopped{false};
    std::atomic<bool> busy{false};
    bool running = false;   // a command runs; owning thread only
    QList<OnvifDeviceData> queueDevices;
    QStringList queueCmds;
    QVariantList queueData;

    // Every device the queue created, found by service address; guarded by listMutex.
    static std::mutex listMutex;
    static QList<OnvifDevice*> deviceList;
    static QScopedPointer<OnvifThread> self;
};
