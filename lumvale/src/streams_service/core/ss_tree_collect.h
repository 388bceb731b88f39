#pragma once
// Gathers nodes of a tree, each with a reference, in one walk, so that they
// can be handled afterwards without the tree lock: handlers may then add and
// close nodes, and the walk costs no search per node.
#include <vector>

#include "famtree.h"

typedef bool (*ss_tree_pick_fn)(tree_node *node);

inline int ss_tree_collect_visit(tree_node *node, void **usr)
{
    auto pick = reinterpret_cast<ss_tree_pick_fn>(usr[1]);
    if (pick(node))
        static_cast<std::vector<tree_node *> *>(usr[0])->push_back(get_tree_node_copy(node));
    return 0;
}

/* Every node under root that pick accepts, referenced; release each with
   release_tree_node_copy. */
inline std::vector<tree_node *> ss_tree_collect(tree_node *root, ss_tree_pick_fn pick)
{
    std::vector<tree_node *> nodes;
    void *usr[4] = {&nodes, reinterpret_cast<void *>(pick), nullptr, nullptr};
    find_do_tree_node(root, ss_tree_collect_visit, usr);
    return nodes;
}
