#pragma once
// A station-side client connection's settings towards a camera on
// 127.0.0.1, user "admin".
#include <string.h>

#include "ss_types.h"
#include "udp_test_support.h"

namespace srvtest {

inline streams_serverconf clientConf(uint16_t port, int version, const char *pass, void *user, int timeoutsec)
{
    streams_serverconf c;
    memset(&c, 0, sizeof c);
    c.servertype = SS_SERVERTYPE_UDP_CLIENT;
    c.ip = udptest::loopback_ip();
    c.port = port;
    strcpy(c.username, "admin");
    strncpy(c.password, pass, sizeof c.password - 1);
    c.puserdata = user;
    c.connect_timeoutsec = timeoutsec;
    c.version = version;
    return c;
}

} // namespace srvtest
