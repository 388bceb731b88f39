// Peer for the transport tests: the UDP transport in server mode in its own
// process. Reports on stdout, one line each: "ready", "open <peer> <port>",
// "msg <peer> <len> <text>". Echoes every frame back to its sender as a
// command frame. Ends when stdin closes.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "udp_service.h"

namespace {

void on_open(void *, void *client, void *)
{
    uint32_t ip = 0;
    uint16_t port = 0;
    udp_service_getaddress(client, &ip, &port);
    printf("open %u %u\n", (unsigned)(uintptr_t)client, (unsigned)port);
    fflush(stdout);
}

void on_message(void *, void *client, void *, uint8_t, const uint8_t *msg, uint32_t size, int)
{
    char text[64];
    uint32_t n = size < sizeof text - 1 ? size : (uint32_t)sizeof text - 1;
    for (uint32_t i = 0; i < n; ++i)
        text[i] = (msg[i] >= 0x21 && msg[i] < 0x7f) ? (char)msg[i] : '.';
    text[n] = 0;
    printf("msg %u %u %s\n", (unsigned)(uintptr_t)client, (unsigned)size, text);
    fflush(stdout);
    uint8_t *bufs[4] = {const_cast<uint8_t *>(msg), nullptr, nullptr, nullptr};
    int lens[4] = {(int)size, 0, 0, 0};
    udp_service_sendframe(client, 0, 0, 6, bufs, lens, 2);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    if (udp_service_init() != 0)
        return 3;
    streams_serviceconf conf;
    memset(&conf, 0, sizeof conf);
    conf.servertype = SS_SERVERTYPE_UDP_SERVICE;
    conf.port = (uint16_t)atoi(argv[1]);
    ss_events evs;
    memset(&evs, 0, sizeof evs);
    evs.onopen = on_open;
    evs.onmessage = on_message;
    if (!udp_service_create(1, &conf, &evs)) {
        udp_service_destroy();
        return 4;
    }
    printf("ready\n");
    fflush(stdout);
    char line[64];
    while (fgets(line, sizeof line, stdin)) {
    }
    udp_service_destroy();
    return 0;
}
