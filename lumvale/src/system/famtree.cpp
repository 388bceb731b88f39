/*
 * Keeps records in a tree of linked nodes under one read-write lock per tree, which sits in the
 * root next to an id index. A find by id leaves with a reference, so the node outlives the lock.
 * Closing stores a flag in a node and its subtree; tree_node_check_delete later unlinks and frees
 * flagged nodes once their references and children are gone. Adding and unlinking take the write
 * lock and keep the index in step with the links.
 */
#include "famtree.h"

#include <atomic>
#include <new>
#include <string.h>
#include <unordered_map>

#include "lumv_log.h"
#include "ssystem_mem.h"

namespace {

using NodeIndex = std::unordered_map<uint32_t, tree_node *>;

// Id 0 is never handed out, so a find of 0 always fails, also after a wrap.
std::atomic<uint32_t> currealnodeid{1};

uint32_t nextNodeId()
{
    uint32_t id;
    do {
        id = currealnodeid.fetch_add(1);
    } while (id == 0);
    return id;
}

void refUp(tree_node *n)
{
    __atomic_add_fetch(&n->node_cnt, 1, __ATOMIC_ACQ_REL);
}

void refDown(tree_node *n)
{
    __atomic_sub_fetch(&n->node_cnt, 1, __ATOMIC_ACQ_REL);
}

uint32_t refCount(tree_node *n)
{
    return __atomic_load_n(&n->node_cnt, __ATOMIC_ACQUIRE);
}

uint8_t flagOf(tree_node *n)
{
    return __atomic_load_n(&n->errorflag, __ATOMIC_ACQUIRE);
}

// Needs no climb and no lock: tree_add_son stores the root in a node before linking it, and
// nothing here changes it afterwards.
tree_node *rootOf(tree_node *node)
{
    return node->ancestor ? node->ancestor : node;
}

NodeIndex *indexOf(tree_node *node)
{
    tree_node *root = rootOf(node);
    if (root->type != TREE_ROOT_TYPE || !root->data)
        return nullptr;
    return static_cast<NodeIndex *>(static_cast<ancestore_node_info *>(root->data)->index);
}

// With the write lock held; false when memory ran out.
bool indexAdd(NodeIndex *index, tree_node *node)
{
    if (!index)
        return true;
    try {
        index->emplace(node->nodeid, node);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

rwlock_t *lockOf(tree_node *node)
{
    tree_node *root = rootOf(node);
    if (root->type != TREE_ROOT_TYPE || !root->data)
        return nullptr;
    return &static_cast<ancestore_node_info *>(root->data)->lock;
}

// Pre-order walk from `start` over its subtree and its following siblings'
// subtrees. The caller holds the read lock. With `count`, each node carries a
// reference while its visitor runs. The visitor may drop and retake the read
// lock (adding a child, or unlinking the node it was given when it then stops
// the walk), so links are read only after it returns.
tree_node *walk(tree_node *start, Tree_Callback_Fun fun, void **pusrdata, bool count)
{
    // The walk ends on climbing back to start's parent, which is not visited itself. From the root
    // this is NULL, and the climb then runs off the top.
    tree_node *stop = start->parent;
    tree_node *n = start;
    while (n) {
        if (count)
            refUp(n);
        int r = fun(n, pusrdata);
        if (count)
            refDown(n);
        if (r)
            return n;
        if (n->son) {
            n = n->son;
            continue;
        }
        // A leaf climbs until some ancestor has a following sibling. With A holding B and C, and D
        // next to A, the order is A, B, C, D: after C the climb reaches A and steps to D.
        while (n && n != stop && !n->nextbro)
            n = n->parent;
        if (!n || n == stop)
            break;
        n = n->nextbro;
    }
    return nullptr;
}

int matchId(tree_node *node, void **pusrdata)
{
    uint32_t id = *static_cast<uint32_t *>(pusrdata[0]);
    if (node->nodeid != id)
        return 0;
    refUp(node); // the finder's reference, taken before the walk lets go of the lock
    return 1;
}

int storeFlag(tree_node *node, void **pusrdata)
{
    __atomic_store_n(&node->errorflag, *static_cast<uint8_t *>(pusrdata[0]), __ATOMIC_RELEASE);
    return 0;
}

bool deletable(tree_node *node)
{
    return flagOf(node) != 0 && refCount(node) == 0 && node->son == nullptr;
}

// Visitor of the deletion pass; returns 1 after it has freed a node, which
// ends the walk (the freed node's links are gone) and starts the next one.
int deleteVisitor(tree_node *node, void **pusrdata)
{
    // The root has no ancestor, so a pass never frees it, even when it is flagged.
    if (!node->ancestor || !deletable(node))
        return 0;
    auto prefun = reinterpret_cast<Tree_Callback_Fun>(pusrdata[0]);
    auto endfun = reinterpret_cast<Tree_Callback_Fun>(pusrdata[1]);
    // The owner may keep a node for a later pass (it has not finished with it).
    if (prefun && prefun(node, pusrdata) != 0)
        return 0;

    rwlock_t *lock = lockOf(node);
    // The read lock has to go before the write lock can be granted. In the gap a finder may take a
    // reference, a child may be added or the flag be cleared, hence the second check. The node
    // cannot vanish meanwhile, since delete_mutex keeps other passes out.
    rw_read_unlock(lock);
    rw_write_lock(lock);
    int ret = 0;
    if (flagOf(node) == 0)
        ret = -2;
    else if (refCount(node) != 0)
        ret = -3;
    else if (node->son)
        ret = -4;
    if (ret == 0) {
        // Index entry and links go under one write lock: a later find misses the node, and an
        // earlier one would have shown up in the count.
        if (NodeIndex *index = indexOf(node))
            index->erase(node->nodeid);
        if (node->prevbro)
            node->prevbro->nextbro = node->nextbro;
        else if (node->parent)
            node->parent->son = node->nextbro;
        if (node->nextbro)
            node->nextbro->prevbro = node->prevbro;
        node->prevbro = node->nextbro = nullptr;
    }
    rw_write_unlock(lock);
    rw_read_lock(lock);

    if (ret != 0) {
        LUMV_LOGE("tree_node_check_delete_node_real ret = %d \n", ret);
        // The node is still linked, so the walk can carry on from it.
        return 0;
    }
    if (endfun)
        endfun(node, pusrdata);
    tree_node_free(node);
    return 1;
}

} // namespace

extern "C" {

tree_node *tree_create(void)
{
    auto *root = static_cast<tree_node *>(ssystem_malloc(sizeof(tree_node)));
    auto *info = static_cast<ancestore_node_info *>(ssystem_malloc(sizeof(ancestore_node_info)));
    if (!root || !info) {
        ssystem_free(root);
        ssystem_free(info);
        return nullptr;
    }
    memset(root, 0, sizeof *root);
    memset(info, 0, sizeof *info);
    rw_lock_create(&info->lock);
    pthread_mutex_init(&info->delete_mutex, nullptr);
    root->data = info;
    root->type = TREE_ROOT_TYPE;
    root->nodeid = nextNodeId();
    // Without an index, finds walk the tree.
    auto *index = new (std::nothrow) NodeIndex;
    if (index && !indexAdd(index, root)) {
        delete index;
        index = nullptr;
    }
    info->index = index;
    return root;
}

// Frees the root with its index and locks, not the nodes below it; deletion passes have to clear
// those first, and no thread may still use the tree. A node that is not a root is ignored.
void tree_destroy(tree_node *root)
{
    if (!root || root->type != TREE_ROOT_TYPE || root->ancestor)
        return;
    auto *info = static_cast<ancestore_node_info *>(root->data);
    if (info) {
        delete static_cast<NodeIndex *>(info->index);
        rw_lock_delete(&info->lock);
        pthread_mutex_destroy(&info->delete_mutex);
        ssystem_free(info);
    }
    ssystem_free(root);
}

tree_node *tree_add_son(tree_node *node, const void *data, int datalen, int type, uint32_t *outid,
                        uint8_t unlockreadflag)
{
    if (!node || !outid)
        return nullptr;
    rwlock_t *lock = lockOf(node);
    if (!lock)
        return nullptr;
    // The caller's own read lock would keep the write lock from being granted. It is taken back
    // before returning, but the tree may have changed in between.
    if (unlockreadflag)
        rw_read_unlock(lock);
    rw_write_lock(lock);

    auto *son = static_cast<tree_node *>(ssystem_malloc(sizeof(tree_node)));
    if (son) {
        memset(son, 0, sizeof *son);
        if (data && datalen > 0) {
            son->data = ssystem_malloc((size_t)datalen);
            if (son->data) {
                memcpy(son->data, data, (size_t)datalen);
            } else {
                ssystem_free(son);
                son = nullptr;
            }
        }
    }
    if (son) {
        son->nodeid = nextNodeId();
        // Indexing comes before linking: if memory runs out here, the child can be freed with the
        // tree unchanged, and NULL is returned with *outid untouched.
        if (!indexAdd(indexOf(node), son)) {
            ssystem_free(son->data);
            ssystem_free(son);
            son = nullptr;
        }
    }
    if (son) {
        son->type = (uint8_t)type;
        son->parent = node;
        son->ancestor = rootOf(node);
        if (!node->son) {
            node->son = son;
        } else {
            tree_node *last = node->son;
            while (last->nextbro)
                last = last->nextbro;
            last->nextbro = son;
            son->prevbro = last;
        }
        *outid = son->nodeid;
    }

    rw_write_unlock(lock);
    if (unlockreadflag)
        rw_read_lock(lock);
    return son;
}

// The reference held during a visit is dropped before this returns, so a visitor whose node is to
// be used afterwards must take one itself, as matchId does.
tree_node *find_do_tree_node(tree_node *start, Tree_Callback_Fun fun, void **pusrdata)
{
    if (!start || !fun)
        return nullptr;
    rwlock_t *lock = lockOf(start);
    rw_read_lock(lock);
    tree_node *found = walk(start, fun, pusrdata, true);
    rw_read_unlock(lock);
    return found;
}

tree_node *find_tree_node_copy(tree_node *root, uint32_t id)
{
    if (!root || id == 0)
        return nullptr;
    // The index covers the whole tree, so it serves only a search from the root; from another node
    // the walk limits the range.
    NodeIndex *index = root->ancestor ? nullptr : indexOf(root);
    if (index) {
        rwlock_t *lock = lockOf(root);
        rw_read_lock(lock);
        auto it = index->find(id);
        tree_node *found = it == index->end() ? nullptr : it->second;
        if (found)
            refUp(found);
        rw_read_unlock(lock);
        return found;
    }
    void *usr[4] = {&id, nullptr, nullptr, nullptr};
    return find_do_tree_node(root, matchId, usr);
}

// Takes no lock, so the caller must already hold a reference or otherwise be sure that the node
// stays.
tree_node *get_tree_node_copy(tree_node *node)
{
    if (node)
        refUp(node);
    return node;
}

tree_node *release_tree_node_copy(tree_node *node)
{
    if (node)
        refDown(node);
    return node;
}

// Descendants are flagged first, the node itself last. A flag of 0 takes the mark off again, which
// deleteVisitor notices in its second check.
int tree_node_set_errorflag(tree_node *node, uint8_t flag)
{
    if (!node)
        return -1;
    // The first child is read under the lock: a deletion pass may unlink it.
    rwlock_t *lock = lockOf(node);
    rw_read_lock(lock);
    if (node->son) {
        void *usr[4] = {&flag, nullptr, nullptr, nullptr};
        walk(node->son, storeFlag, usr, true);
    }
    rw_read_unlock(lock);
    __atomic_store_n(&node->errorflag, flag, __ATOMIC_RELEASE);
    return 0;
}

int tree_node_get_errorflag(tree_node *node)
{
    if (!node)
        return -1;
    return flagOf(node);
}

int tree_node_get_soncounts(tree_node *node)
{
    if (!node)
        return -1;
    rwlock_t *lock = lockOf(node);
    rw_read_lock(lock);
    int n = 0;
    for (tree_node *s = node->son; s; s = s->nextbro)
        ++n;
    rw_read_unlock(lock);
    return n;
}

int tree_node_free(tree_node *node)
{
    if (!node)
        return -1;
    ssystem_free(node->data);
    ssystem_free(node);
    return 0;
}

// Any node of the tree will do as root, for the walk starts at the real one. Both callbacks run
// with delete_mutex and the read lock held, so they must not start another pass on the same tree.
int tree_node_check_delete(tree_node *root, Tree_Callback_Fun prefun, Tree_Callback_Fun endfun)
{
    if (!root)
        return -1;
    rwlock_t *lock = lockOf(root);
    if (!lock)
        return -1;
    auto *info = static_cast<ancestore_node_info *>(rootOf(root)->data);
    void *usr[4] = {reinterpret_cast<void *>(prefun), reinterpret_cast<void *>(endfun), nullptr, nullptr};
    pthread_mutex_lock(&info->delete_mutex);
    // Each walk ends at the first node it frees. For a flagged parent with two flagged leaves, two
    // walks free the leaves, the third the parent, now childless, and the fourth finds nothing and
    // ends the loop.
    for (;;) {
        rw_read_lock(lock);
        // No counting here: the walk's own reference would make each node look in use.
        tree_node *freed = walk(rootOf(root), deleteVisitor, usr, false);
        rw_read_unlock(lock);
        if (!freed)
            break;
    }
    pthread_mutex_unlock(&info->delete_mutex);
    return 0;
}

} // extern "C"
