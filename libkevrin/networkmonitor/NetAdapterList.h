#pragma once
// Reading the adapter list of the current network namespace.
#include "NetAdapter.h"
#include <QByteArray>
#include <QStringList>

namespace NetAdapterList {

// Adapters that carry a network connection: up, running and not loopback; one
// without an IPv4 address is listed at ("0.0.0.0", "0.0.0.0"). When
// ZENDREL_ADAPTERS lists names (comma-separated), only those are considered,
// loopback included. 0 on success, -1 on failure.
int read(QVector<NetAdapter>& out);

// The names of ZENDREL_ADAPTERS; empty when it is not set.
QStringList allowList();

// Default gateways of one interface from the text of the kernel's IPv4 route
// table; ("0.0.0.0", "0.0.0.0") when it has none. Malformed lines are skipped.
QVector<QPair<QString, QString>> gatewaysFromRouteTable(const QByteArray& table, const QString& name);

// Whether the interface is a wireless one, looked up under sysClassNet.
bool isWireless(const QString& name, const QString& sysClassNet = QStringLiteral("/sys/class/net"));

} // namespace NetAdapterList
