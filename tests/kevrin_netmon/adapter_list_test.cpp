/*
 * Checks the parsing helpers behind the adapter list without reading the machine's own network.
 * The route table is handed over as bytes, a temporary directory takes the place of the sysfs
 * tree, and the allow list comes from an environment variable that its test clears again.
 */
#include "NetAdapterList.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using Pairs = QVector<QPair<QString, QString>>;

TEST(AdapterList, DefaultGatewaysFromRouteTable)
{
    const QByteArray table =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"   // default via 192.168.0.1
        "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"   // on-link subnet
        "eth0\t00000000\t0200A8C0\t0003\t0\t0\t200\t00000000\t0\t0\t0\n"   // second default
        "eth0\t00000000\t0300A8C0\t0002\t0\t0\t300\t00000000\t0\t0\t0\n"   // not up
        "eth1\t00000000\t01010A0A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
        "eth0\tZZZZZZZZ\t0400A8C0\t0003\t0\t0\t100\t00000000\n"            // malformed
        "eth0\t00000000\n"                                                  // truncated
        "\n";
    // Addresses in the table are hex with the lowest byte first: 0100A8C0 read backwards by bytes
    // is C0.A8.00.01, so 192.168.0.1. Rows count when both low flag bits (up, gateway) are set,
    // and the results keep table order.
    EXPECT_EQ(NetAdapterList::gatewaysFromRouteTable(table, "eth0"),
              (Pairs{{"192.168.0.1", "0.0.0.0"}, {"192.168.0.2", "0.0.0.0"}}));
    EXPECT_EQ(NetAdapterList::gatewaysFromRouteTable(table, "eth1"), (Pairs{{"10.10.1.1", "0.0.0.0"}}));
    EXPECT_EQ(NetAdapterList::gatewaysFromRouteTable(table, "eth2"), (Pairs{{"0.0.0.0", "0.0.0.0"}}));
    EXPECT_EQ(NetAdapterList::gatewaysFromRouteTable(QByteArray(), "eth0"), (Pairs{{"0.0.0.0", "0.0.0.0"}}));
    // One long line of empty fields gives the same placeholder pair as an empty table.
    EXPECT_EQ(NetAdapterList::gatewaysFromRouteTable(QByteArray(5000, '\t'), "eth0"), (Pairs{{"0.0.0.0", "0.0.0.0"}}));
}

TEST(AdapterList, WirelessFromSysfs)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QDir d(root.path());
    ASSERT_TRUE(d.mkpath("wlan0/wireless"));
    ASSERT_TRUE(d.mkpath("wlp2s0/phy80211"));
    ASSERT_TRUE(d.mkpath("eth0/device"));
    EXPECT_TRUE(NetAdapterList::isWireless("wlan0", root.path()));
    EXPECT_TRUE(NetAdapterList::isWireless("wlp2s0", root.path()));
    EXPECT_FALSE(NetAdapterList::isWireless("eth0", root.path()));
    EXPECT_FALSE(NetAdapterList::isWireless("none0", root.path()));
    // The joined path would lead back to wlan0, which has the wireless directory, so false here
    // means the name itself was refused.
    EXPECT_FALSE(NetAdapterList::isWireless("../wlan0", root.path() + "/eth0"));
    EXPECT_FALSE(NetAdapterList::isWireless("", root.path()));
}

TEST(AdapterList, AllowListFromEnvironment)
{
    unsetenv("ZENDREL_ADAPTERS");
    EXPECT_TRUE(NetAdapterList::allowList().isEmpty());
    // Blanks around names are trimmed and empty pieces between commas dropped.
    setenv("ZENDREL_ADAPTERS", " lo, veth0 ,,", 1);
    EXPECT_EQ(NetAdapterList::allowList(), (QStringList{"lo", "veth0"}));
    unsetenv("ZENDREL_ADAPTERS");
}
