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
