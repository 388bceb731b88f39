// The far end of the stream service test: a service of server type 1
// (WebSocket) in a process of its own. It checks logins against the user and
// password in WS_PEER_USER / WS_PEER_PASSWORD (never on the command line),
// reports what happens on stdout and sends every media frame back.
//   ws_stream_peer PORT     ends when its input closes.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "ss_control_client.h"
#include "sservice.h"
#include "sservice_server.h"

namespace {

void say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    putchar('\n');
    fflush(stdout);
}

int checkauth(void *, void *, void *, char *user, char *password, int roletype, uint8_t *, int)
{
    const char *u = getenv("WS_PEER_USER");
    const char *p = getenv("WS_PEER_PASSWORD");
    const bool ok = u && p && strcmp(user, u) == 0 && strcmp(password, p) == 0;
    say("login %s role %d %s", user, roletype, ok ? "accepted" : "refused");
    return ok ? 1 : 0;
}

void onconnect(void *, void *, void *, int status, int roletype)
{
    say("connect %d %d", status, roletype);
}

void onclose(void *, void *, void *)
{
    say("closed");
}

void onmessage(void *, void *client, void *, uint8_t channel, uint8_t streamtype, uint8_t frametype,
               const uint8_t *msg, uint32_t size, int)
{
    char head[17] = {0};
    for (uint32_t i = 0; i < size && i < 8; ++i)
        snprintf(head + 2 * i, 3, "%02x", msg[i]);
    say("media %u %u %u %u %s", channel, streamtype, frametype, size, head);
    uint8_t *bufs[2] = {const_cast<uint8_t *>(msg), nullptr};
    int lens[2] = {(int)size, 0};
    sservice_stream_senddata(client, channel, streamtype, frametype, bufs, lens, 0, 0);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    if (sservice_init() != 0)
        return 1;
    ss_control_install();
    streams_serviceconf conf;
    memset(&conf, 0, sizeof conf);
    conf.servertype = SS_SERVERTYPE_WS_SERVICE;
    conf.port = (uint16_t)atoi(argv[1]);
    ss_events evs;
    memset(&evs, 0, sizeof evs);
    evs.oncheckauth = checkauth;
    evs.onconnect = onconnect;
    evs.onclose = onclose;
    evs.onmessage_ext = onmessage;
    if (!sservice_create(&conf, &evs)) {
        say("create failed");
        return 1;
    }
    say("ready");
    char line[256];
    while (fgets(line, sizeof line, stdin))
        ;
    sservice_destroy();
    return 0;
}
