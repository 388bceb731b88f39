// The WebSocket transport is not part of this library build: its table entry
// stays empty, so every dispatch to server types 1 and 11 answers -1.
#include <string.h>

#include "ss_wrap.h"

extern "C" int ws_socket_get_funtion(streams_wrap_function *table)
{
    if (table)
        memset(table, 0, sizeof *table);
    return 0;
}
