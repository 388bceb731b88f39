// The receive handler of a client connection on arbitrary frames, with and
// without a packet key; every delivered byte is read.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "fuzz_memfile.h"
#include "ss_node.h"
#include "ss_service_internal.h"

namespace {

// Feeds one arbitrary frame per run into sservice_deal_frame, on client nodes made by hand with no
// transport connection behind them. Start-up builds one root and two sons and gives one son a
// packet key; all of them are shared by every run. The lowest bit of the first input byte picks
// the node and the remaining bytes are the frame. The handlers read whatever range they are given,
// so a wrong pointer or length shows up as a bad read.
tree_node *g_root = nullptr;
tree_node *g_plain = nullptr;
tree_node *g_keyed = nullptr;
// Volatile, so the compiler must keep the store and with it the reads in touch().
volatile uint8_t g_sink;

void touch(const uint8_t *p, uint32_t n)
{
    uint8_t x = 0;
    for (uint32_t i = 0; i < n; ++i)
        x ^= p[i];
    g_sink = x;
}

void on_msg(void *, void *, void *, uint8_t, const uint8_t *msg, uint32_t size, int)
{
    touch(msg, size);
}

void on_ext(void *, void *, void *, uint8_t, uint8_t, uint8_t, const uint8_t *msg, uint32_t size, int)
{
    touch(msg, size);
}

void on_command(tree_node *, const char *text, uint32_t len)
{
    touch(reinterpret_cast<const uint8_t *>(text), len);
}

tree_node *add_client()
{
    streams_clientinfo rec;
    memset(&rec, 0, sizeof rec);
    rec.evs.onmessage = on_msg;
    rec.evs.onmessage_ext = on_ext;
    rec.serviceconf.servertype = 13;
    rec.aesmutex = PTHREAD_MUTEX_INITIALIZER;
    uint32_t id = 0;
    return tree_add_son(g_root, &rec, sizeof rec, SS_NODE_CLIENT, &id, 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!fuzzmem::setDeployText("[deploy]\npacketKey=f0e1d2c3b4a5968778695a4b3c2d1e0f\n"))
        abort();
    g_root = tree_create();
    g_plain = add_client();
    g_keyed = add_client();
    if (!g_root || !g_plain || !g_keyed || sservice_client_set_packetkey(g_keyed, "AAECAwQFBgcICQoLDA0ODw==") != 0)
        abort();
    ss_client_hooks h;
    memset(&h, 0, sizeof h);
    h.oncommand = on_command;
    sservice_set_client_hooks(&h);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first byte picks the node, so empty input has nothing to run.
    if (size < 1)
        return 0;
    // An exact-size copy, so any read past the frame is caught.
    std::vector<uint8_t> frame(data + 1, data + size);
    // One input byte makes an empty frame, passed as null with length 0.
    uint8_t *p = frame.empty() ? nullptr : frame.data();
    sservice_deal_frame((data[0] & 1) ? g_keyed : g_plain, p, (uint32_t)frame.size());
    return 0;
}
