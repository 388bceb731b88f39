#pragma once
// Walks of the server side's tree: the ids of the nodes a test keeps, taken
// under the tree's read lock and handled afterwards without it, so owners'
// callbacks may call back into the server side.
#include <stdint.h>

#include <functional>
#include <vector>

#include "famtree.h"

std::vector<uint32_t> ss_srv_pick(const std::function<bool(tree_node *)> &keep);
/* A node of this kind that is not flagged, under parent when one is given. */
bool ss_srv_live(tree_node *n, int type, tree_node *parent = nullptr);
