#pragma once
// Shared inside the control layer.
#include <stdint.h>

#include "ss_node.h"

/* The public handle of a connection node. */
void *ss_ctrl_handle_of(tree_node *node);
/* Sends len bytes of text and its NUL as one command frame; the frame
   writer's result, -1 when the text is too long. */
int ss_ctrl_send_text(tree_node *node, const char *text, int len);
/* The "set_debuginfo_info" answer to a query with this timestamp, or NULL
   (free with ss_ctrl_text_free). */
char *ss_ctrl_debug_answer(long long timestamp);
/* Hands a received debug answer to the remembered callback, if any. */
void ss_ctrl_debug_deliver(void *json);

/* Fields of a connection record that several threads use. */
namespace ss_ctrl_atomic {

template <typename T> T load(const T *p)
{
    return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}

template <typename T> void store(T *p, T v)
{
    __atomic_store_n(p, v, __ATOMIC_RELEASE);
}

} // namespace ss_ctrl_atomic
