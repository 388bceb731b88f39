#pragma once
// Network settings of an ONVIF camera as read and written by OnvifOther.
#include <QMetaType>
#include <QString>

struct OnvifNetConfig {
    QString name = QStringLiteral("eth0");                    // interface token
    QString hwAddress = QStringLiteral("ff:ff:ff:ff:ff:ff");
    QString hostName = QStringLiteral("xxx");
    QString dhcp = QStringLiteral("false");                    // interface address from DHCP
    QString ipAddress = QStringLiteral("192.168.0.100");
    QString netmask = QStringLiteral("255.255.255.0");
    QString gateway = QStringLiteral("192.168.0.1");
    QString dnsFromDhcp = QStringLiteral("false");
    QString dns = QStringLiteral("8.8.8.8");
};
Q_DECLARE_METATYPE(OnvifNetConfig)
