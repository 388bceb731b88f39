#pragma once
// WS-Discovery search on the network segment of one local IPv4 address.
#include "OnvifRecords.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QTimer;
class QUdpSocket;

class OnvifSearch : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 kDiscoveryPort = 3702;
    // Larger answers are dropped unread: a probe match is a few kilobytes.
    static constexpr int kMaxAnswerBytes = 16 * 1024;
    // Answers waiting to be read; a flood beyond this is dropped, not queued.
    static constexpr int kMaxQueuedAnswers = 256;
    // Distinct devices accepted in one cycle; more answers are dropped.
    static constexpr int kMaxDevicesPerCycle = 1024;

    explicit OnvifSearch(QObject* parent = nullptr);
    ~OnvifSearch() override;

    // Starts a search cycle from `localIp`: four multicast probes 300 ms apart,
    // or with `unicast` one probe to `addr` (or, for an "http" `addr`, that
    // address taken as a device at once). False when `localIp` is not a dotted
    // IPv4 address or the socket cannot be bound to it.
    bool search(const QString& localIp, const QString& addr, bool unicast);

    QList<OnvifDeviceInfo> devices() const;
    QStringList deviceAddrs() const;

signals:
    void sendData(const QByteArray& data);
    void receiveData(const QByteArray& data);
    void receiveInfo(const QString& data);
    void receiveError(const QString& data);
    void receiveDevice(const OnvifDeviceInfo& deviceInfo);

public slots:
    void sendData();
    void writeData(const QString& ip);
    void readData(const QString& fileName);
    void readData();
    void checkData();
    void checkData(const QByteArray& data, const QString& ip);
    bool checkExist(const QString& addr);

private:
    bool acceptedByFilter(const QString& addr) const;

    bool bound = false;
    QString bindIp = QStringLiteral("127.0.0.1");
    QString templatePath;
    QString filter = QStringLiteral("none");
    int interval = 300;
    QTimer* checkTimer = nullptr;
    QStringList senders;
    QList<QByteArray> datagrams;
    QTimer* sendTimer = nullptr;
    QUdpSocket* socket = nullptr;
    QList<OnvifDeviceInfo> found;
    bool overflowLogged = false;
};
