#pragma once
// Small socket helpers shared by both sides of the search.
#include <netinet/in.h>
#include <stdint.h>
#include <string>

namespace sadpwire {

// A non-blocking UDP socket bound to addr:port (network order address),
// optionally allowed to broadcast and to report the arrival interface. -1 on failure.
int openUdp(uint32_t addr, uint16_t port, bool broadcast, bool pktinfo, bool reuse);

// Receives one datagram; oversized datagrams are reported through *truncated.
// ifindex gets the arrival interface when the socket reports it. -1: nothing to read.
long recvDatagram(int fd, uint8_t* buf, size_t cap, sockaddr_in* from, int* ifindex, bool* truncated);

bool sendDatagram(int fd, const std::string& data, uint32_t addr, uint16_t port);

// Sends out of one interface (ifindex 0: as routed), from source address src
// (0: the interface's own). Limited broadcasts reach every host on that link,
// whatever subnet it is in.
bool sendDatagramVia(int fd, const std::string& data, uint32_t addr, uint16_t port, int ifindex, uint32_t src);

std::string addrText(uint32_t addr);

// Random transaction id, never 0.
uint32_t randomTxid();

// The port a host-side test or deployment chose, or the default.
uint16_t requestPortSetting(bool* fromEnv);

} // namespace sadpwire
