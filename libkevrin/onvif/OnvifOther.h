#pragma once
// Device settings of an ONVIF camera: date and time, network interface, host
// name, gateway, DNS, NTP, zero configuration, protocols, imaging values, and
// the reboot and reset requests. Every request goes through transact, whose
// answers are "key:value" texts joined by two blanks.
#include "OnvifNetConfig.h"
#include "OnvifRecords.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

class OnvifDevice;

class OnvifOther : public QObject
{
    Q_OBJECT
public:
    explicit OnvifOther(OnvifDevice* device);

    // Posts `body` (with `emptyElement` an operation name of the device
    // service) to the device address, or to the imaging address when `flag`
    // names an image setting, and extracts `keys` ("a|b|c") from the answer by
    // tag or by name. Empty when nothing parsable came back; otherwise at
    // least the first key with its colon.
    QString transact(const QString& body, const QString& keys, const QString& flag, bool emptyElement, bool byTag);
    // `text` without any "key:".
    QString valueOfKey(const QString& text, const QString& key);
    // The part after the last colon, or the whole text without one.
    QString lastValue(const QString& text);

public slots:
    QString systemReboot();
    QString hardReset();
    QString getZeroConfig();
    QString getNtp();
    bool setNtp(const QString& ntp, bool isIp = false);
    QString getHostName();
    bool setHostName(const QString& hostname);
    QString getGateway();
    bool setGateway(const QString& gateway);
    QString getDns();
    bool setDns(const QString& dns, const QString& dhcp);
    OnvifNetConfig getInterface();
    bool setInterface(const OnvifNetConfig& netConfig);
    QString getProtocol();
    bool setProtocol();
    OnvifNetConfig getNetConfig();
    bool setNetConfig(const OnvifNetConfig& netConfig);
    QString getDateTime();
    bool setDateTime(const QDateTime& datetime, bool ntp = false);
    bool setImageSetting(const QString& videoSource, const OnvifImageSetting& imageSetting);

private:
    // transact; `confirmed` (when given) tells whether the reply passed the
    // device's check and its XML holds the element named by the first key
    // and no SOAP fault; `answer` (when given) receives the parsed answer.
    QString transactChecked(const QString& body, const QString& keys, const QString& flag, bool emptyElement,
                            bool byTag, bool* confirmed, QByteArray* answer = nullptr);
    // Name, MAC address, IPv4 address and DHCP from the first four answer parts.
    void readInterface(const QStringList& parts, OnvifNetConfig& config);
    // Sends a setting body; true only for a confirmed `response` element.
    bool applySetting(const QStringList& lines, const QString& response, const QString& flag);

    OnvifDevice* device;
};
