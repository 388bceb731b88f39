#pragma once
#include <QPair>
#include <QString>
#include <QVector>
#include <stdint.h>

// One connected network adapter, copied by value.
struct NetAdapter {
    int type = 0;                 // 0 wired (or any other kind), 1 IEEE 802.11
    QString name;                 // interface name, e.g. "eth0"
    QString description;          // interface alias, else the name
    int macLength = 0;            // valid bytes in mac
    uint8_t mac[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    QVector<QPair<QString, QString>> ipAddresses;  // (IPv4 address, mask), at least one
    QVector<QPair<QString, QString>> gateways;     // (gateway, route mask), at least one
};
