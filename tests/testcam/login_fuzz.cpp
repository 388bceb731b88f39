// Fuzz target: any control message a peer may send, through the server's
// prelogin, login and heartbeat readers.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "fuzz_memfile.h"
#include "ss_server_internal.h"

namespace {

int check(void *, char *user, char *password, int, uint8_t *add, int addlen)
{
    // Touch everything the owner is handed.
    size_t n = strlen(user) + strlen(password);
    for (int i = 0; i < addlen; ++i)
        n += add[i];
    return (int)(n % 3) - 1;
}

void setup()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    if (!fuzzmem::setDeployText("[deploy]\npacketKey=0f0e0d0c0b0a09080706050403020100\n"))
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    setup();
    ss_ctrl_msg m;
    if (ss_ctrl_parse(reinterpret_cast<const char *>(data), size, &m) != 0)
        return 0;
    ss_srv_answer a;
    ss_srv_answer_prelogin(&m, 0, 0, 0, &a);
    packet_aes_close(a.newkey);
    ss_srv_answer_login(&m, 0, 0, 0, check, nullptr, &a);
    packet_aes_close(a.newkey);
    int interval = 0, counts = 0;
    ss_srv_read_heartbeat(&m, &interval, &counts);
    ss_ctrl_msg_free(&m);
    return 0;
}
