#pragma once
// Node tree holding the stream library's connection records. Finds take a
// reference on a node; closing only flags it; a deletion pass frees flagged,
// unreferenced, childless nodes, so no thread frees a node another one uses.
#include <stdint.h>
#include "rwlock.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TREE_ROOT_TYPE 99

typedef struct tree_node {
    void *data;        /* tree-owned copy of the record; the root's ancestore_node_info */
    uint8_t type;      /* owner's kind; TREE_ROOT_TYPE marks the root */
    uint32_t node_cnt; /* holders using the node; changed atomically only */
    uint8_t errorflag; /* 0 alive, else marked for deletion; accessed atomically */
    uint32_t nodeid;   /* unique across all trees of the process */
    struct tree_node *ancestor; /* root of the tree; NULL in the root */
    struct tree_node *parent;
    struct tree_node *prevbro;
    struct tree_node *nextbro;
    struct tree_node *son;
} tree_node;

typedef struct ancestore_node_info {
    rwlock_t lock;                 /* guards the whole tree */
    pthread_mutex_t delete_mutex;  /* one deletion pass at a time */
    void *index;                   /* ids of the linked nodes, root included (under lock); may be NULL */
} ancestore_node_info;

/* Visitor of a walk; pusrdata is the caller's array of four pointers. A
   non-zero result stops the walk at that node. */
typedef int (*Tree_Callback_Fun)(tree_node *node, void **pusrdata);

tree_node *tree_create(void);
void tree_destroy(tree_node *root);

/* Appends a child holding a copy of `data` (none when datalen < 1). A caller
   inside a walk (holding the read lock once) passes unlockreadflag = 1. */
tree_node *tree_add_son(tree_node *node, const void *data, int datalen, int type, uint32_t *outid,
                        uint8_t unlockreadflag);

/* Depth first from `start` (then its following siblings), parents before
   children, under the read lock; each visited node is referenced while its
   visitor runs. Returns the first node whose visitor returned non-zero. */
tree_node *find_do_tree_node(tree_node *start, Tree_Callback_Fun fun, void **pusrdata);

/* Finds by id and takes a reference; pair with release_tree_node_copy. From
   a tree's root the find is a look-up of the tree's index, not a walk. */
tree_node *find_tree_node_copy(tree_node *root, uint32_t id);
tree_node *get_tree_node_copy(tree_node *node);
tree_node *release_tree_node_copy(tree_node *node);

/* Flags the node and its whole subtree; the nodes stay until a deletion pass. */
int tree_node_set_errorflag(tree_node *node, uint8_t flag);
int tree_node_get_errorflag(tree_node *node);
int tree_node_get_soncounts(tree_node *node);
int tree_node_free(tree_node *node);

/* Frees every flagged node that nobody references and that has no children,
   children before parents. prefun runs while the node is still linked (read
   lock held); a non-zero result keeps the node for a later pass. endfun runs
   after it is unlinked. pusrdata[0..1] are prefun, endfun. */
int tree_node_check_delete(tree_node *root, Tree_Callback_Fun prefun, Tree_Callback_Fun endfun);

#ifdef __cplusplus
}
#endif
