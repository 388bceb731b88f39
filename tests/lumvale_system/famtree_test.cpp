/*
 * Checks a tree of reference-counted nodes: building, depth-first walks, lookup by id, flagging
 * and deletion, at the end from several threads at once. Removal takes two steps.
 * tree_node_set_errorflag marks a node with its subtree, and a later tree_node_check_delete frees
 * the marked nodes that have no reference, no remaining child and no objection from the first
 * callback. Whoever obtains a node by find or get must therefore release it, or it and its parents
 * stay. The tests empty a tree this way before they call tree_destroy on the root.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "famtree.h"

namespace {

struct Rec {
    int value;
};

// Adds a record of type 1. tree_add_son refuses a null id pointer, so callers that don't need the
// id get a local one. Passing the address of the local record is fine because the node keeps a
// copy.
tree_node *addRec(tree_node *parent, int value, uint32_t *id = nullptr)
{
    Rec r{value};
    uint32_t tmp = 0;
    return tree_add_son(parent, &r, sizeof r, 1, id ? id : &tmp, 0);
}

// Gives -1 for the root and for nodes without data, so walks can show them beside real values. Any
// other node must hold a Rec.
int valueOf(tree_node *n)
{
    return n->data && n->type != TREE_ROOT_TYPE ? static_cast<Rec *>(n->data)->value : -1;
}

// Slot 0 of usr carries the result vector; returning 0 lets the walk go on to the next node.
int collect(tree_node *n, void **usr)
{
    static_cast<std::vector<int> *>(usr[0])->push_back(valueOf(n));
    return 0;
}

std::vector<int> walkValues(tree_node *start)
{
    std::vector<int> seen;
    void *usr[4] = {&seen, nullptr, nullptr, nullptr};
    find_do_tree_node(start, collect, usr);
    return seen;
}

// Flags everything below the root and frees it, as an owner does before tree_destroy.
void emptyAndDestroy(tree_node *root)
{
    // Flagging the direct children is enough, since a flag covers the whole subtree. One pass then
    // empties the tree, provided no references are left. The sibling links are read directly here,
    // so other threads must be finished with the tree.
    for (tree_node *s = root->son; s; s = s->nextbro)
        tree_node_set_errorflag(s, 1);
    tree_node_check_delete(root, nullptr, nullptr);
    EXPECT_EQ(tree_node_get_soncounts(root), 0);
    tree_destroy(root);
}

TEST(FamTree, WalkVisitsDepthFirstParentsFirstInAddOrder)
{
    tree_node *root = tree_create();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->type, TREE_ROOT_TYPE);
    tree_node *a = addRec(root, 1);
    tree_node *b = addRec(root, 2);
    addRec(a, 11);
    tree_node *a2 = addRec(a, 12);
    addRec(a2, 121);
    addRec(b, 21);
    // Added after the grandchildren, yet visited last: the order counts among siblings, and the
    // subtrees of 1 and 2 come first.
    addRec(root, 3);

    EXPECT_EQ(walkValues(root), (std::vector<int>{-1, 1, 11, 12, 121, 2, 21, 3}));
    // From an inner node the walk covers its subtree and its later siblings.
    EXPECT_EQ(walkValues(b), (std::vector<int>{2, 21, 3}));
    EXPECT_EQ(tree_node_get_soncounts(root), 3);
    EXPECT_EQ(tree_node_get_soncounts(a), 2);
    // -1 sets a null node apart from a node without children, which gives 0.
    EXPECT_EQ(tree_node_get_soncounts(nullptr), -1);
    // ancestor names the root at any depth, while parent is the node one level up.
    EXPECT_EQ(a->ancestor, root);
    EXPECT_EQ(a2->son->ancestor, root);
    EXPECT_EQ(a2->son->parent, a2);
    emptyAndDestroy(root);
}

TEST(FamTree, AddCopiesRecordAndRejectsMissingOutId)
{
    tree_node *root = tree_create();
    Rec r{7};
    uint32_t id = 0;
    tree_node *n = tree_add_son(root, &r, sizeof r, 300, &id, 0);
    ASSERT_NE(n, nullptr);
    // Changing the caller's record must not reach the node, which holds its own copy.
    r.value = 8;
    EXPECT_EQ(valueOf(n), 7);
    // Only the low eight bits of the type are kept: 300 becomes 44.
    EXPECT_EQ(n->type, 300 & 0xff);
    EXPECT_EQ(n->nodeid, id);
    EXPECT_EQ(tree_add_son(root, &r, sizeof r, 1, nullptr, 0), nullptr);
    tree_node *empty = tree_add_son(root, nullptr, 0, 1, &id, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->data, nullptr);
    // Two, not three: the call without an id pointer added nothing.
    EXPECT_EQ(tree_node_get_soncounts(root), 2);
    emptyAndDestroy(root);
}

TEST(FamTree, FindTakesReferenceOnlyWhenFound)
{
    tree_node *root = tree_create();
    uint32_t id = 0;
    tree_node *n = addRec(root, 5, &id);
    EXPECT_EQ(find_tree_node_copy(root, 0), nullptr);
    EXPECT_EQ(find_tree_node_copy(root, id + 1000), nullptr);
    // A failed lookup must leave the count alone, because a stray reference would keep the node
    // from ever being freed.
    EXPECT_EQ(n->node_cnt, 0u);

    EXPECT_EQ(find_tree_node_copy(root, id), n);
    EXPECT_EQ(n->node_cnt, 1u);
    EXPECT_EQ(get_tree_node_copy(n), n);
    EXPECT_EQ(n->node_cnt, 2u);
    // One release for the find and one for the get; with either missing, emptyAndDestroy would
    // find the node still there.
    release_tree_node_copy(n);
    release_tree_node_copy(n);
    EXPECT_EQ(n->node_cnt, 0u);
    EXPECT_EQ(get_tree_node_copy(nullptr), nullptr);
    emptyAndDestroy(root);
}

TEST(FamTree, IdsAreUniqueAcrossTrees)
{
    tree_node *t1 = tree_create();
    tree_node *t2 = tree_create();
    std::set<uint32_t> ids{t1->nodeid, t2->nodeid};
    for (int i = 0; i < 50; ++i) {
        uint32_t a = 0, b = 0;
        addRec(t1, i, &a);
        addRec(t2, i, &b);
        ids.insert(a);
        ids.insert(b);
    }
    // Two roots and 2 x 50 children make 102 ids; a repeat would shrink the set.
    EXPECT_EQ(ids.size(), 102u);
    EXPECT_EQ(ids.count(0), 0u);
    // An id of one tree is not found in the other.
    EXPECT_EQ(find_tree_node_copy(t2, t1->son->nodeid), nullptr);
    emptyAndDestroy(t1);
    emptyAndDestroy(t2);
}

TEST(FamTree, FlagCoversSubtreeButNotParentOrSiblings)
{
    tree_node *root = tree_create();
    tree_node *a = addRec(root, 1);
    tree_node *b = addRec(root, 2);
    tree_node *a1 = addRec(a, 11);
    tree_node *a11 = addRec(a1, 111);
    tree_node *a2 = addRec(a, 12);
    // The flag reaches a1 and its child a11 but not a above, a2 beside it, or b. The value is
    // stored as given, so 4 is read back.
    EXPECT_EQ(tree_node_set_errorflag(a1, 4), 0);
    EXPECT_EQ(tree_node_get_errorflag(a1), 4);
    EXPECT_EQ(tree_node_get_errorflag(a11), 4);
    EXPECT_EQ(tree_node_get_errorflag(a), 0);
    EXPECT_EQ(tree_node_get_errorflag(a2), 0);
    EXPECT_EQ(tree_node_get_errorflag(b), 0);
    EXPECT_EQ(tree_node_get_errorflag(root), 0);
    EXPECT_EQ(tree_node_get_errorflag(nullptr), -1);
    EXPECT_EQ(tree_node_set_errorflag(nullptr, 1), -1);
    // Flagged nodes stay visible until a deletion pass.
    EXPECT_EQ(walkValues(root).size(), 6u);
    emptyAndDestroy(root);
}

struct DeleteLog {
    std::vector<std::string> events;
};
// The usr slots of a deletion pass hold the callbacks themselves, so the log is reached through
// this pointer. It must be set before a pass that uses prefun or endfun, and it is cleared at the
// end because it points to a local of the test.
DeleteLog *g_log = nullptr;

// Runs before a node is freed, while it is still linked to its parent. Returning 0 agrees to the
// deletion; keepOdd shows a non-zero result holding the node back.
int prefun(tree_node *n, void **usr)
{
    EXPECT_EQ(usr[0], reinterpret_cast<void *>(prefun));
    EXPECT_NE(n->parent, nullptr);
    g_log->events.push_back("pre" + std::to_string(valueOf(n)));
    return 0;
}

// Runs after prefun for the same node; the record can still be read here.
int endfun(tree_node *n, void **usr)
{
    EXPECT_EQ(usr[1], reinterpret_cast<void *>(endfun));
    g_log->events.push_back("end" + std::to_string(valueOf(n)));
    return 0;
}

TEST(FamTree, DeletionPassFreesChildrenBeforeParentsAndWaitsForReferences)
{
    DeleteLog log;
    g_log = &log;
    tree_node *root = tree_create();
    tree_node *a = addRec(root, 1);
    tree_node *a1 = addRec(a, 11);
    addRec(a, 12);
    tree_node *b = addRec(root, 2);
    uint32_t keepId = 0;
    addRec(root, 3, &keepId);

    get_tree_node_copy(a1);
    // Flags 1, 11 and 12 together; node 3 stays unflagged and must outlive both passes.
    tree_node_set_errorflag(a, 9);
    tree_node_set_errorflag(b, 9);
    EXPECT_EQ(tree_node_check_delete(root, prefun, endfun), 0);
    // a1 is referenced, so a keeps a child and waits too.
    EXPECT_EQ(log.events, (std::vector<std::string>{"pre12", "end12", "pre2", "end2"}));
    EXPECT_EQ(walkValues(root), (std::vector<int>{-1, 1, 11, 3}));

    release_tree_node_copy(a1);
    log.events.clear();
    tree_node_check_delete(root, prefun, endfun);
    // Once 11 is free to go, the same pass takes it first, which leaves 1 without children and so
    // free to go as well.
    EXPECT_EQ(log.events, (std::vector<std::string>{"pre11", "end11", "pre1", "end1"}));
    EXPECT_EQ(walkValues(root), (std::vector<int>{-1, 3}));
    // The lookup takes a reference, which the next line returns through root->son, by now the same
    // node.
    EXPECT_EQ(find_tree_node_copy(root, keepId)->nodeid, keepId);
    release_tree_node_copy(root->son);

    // Unflagged nodes are never deleted; the root is never deleted.
    tree_node_check_delete(root, nullptr, nullptr);
    EXPECT_EQ(tree_node_get_soncounts(root), 1);
    // Flagging the root covers node 3 below it, so the pass frees that child yet spares the root
    // for tree_destroy.
    tree_node_set_errorflag(root, 1);
    tree_node_check_delete(root, nullptr, nullptr);
    EXPECT_EQ(tree_node_get_soncounts(root), 0);
    tree_destroy(root);
    g_log = nullptr;
}

// The remainder is the answer: 1 and 3 give 1 and are held back, 2 and 4 give 0 and go.
int keepOdd(tree_node *n, void **)
{
    return valueOf(n) % 2;
}

TEST(FamTree, DeletionPassKeepsWhatPrefunHoldsBack)
{
    tree_node *root = tree_create();
    for (int v = 1; v <= 4; ++v)
        tree_node_set_errorflag(addRec(root, v), 2);
    tree_node_check_delete(root, keepOdd, nullptr);
    EXPECT_EQ(walkValues(root), (std::vector<int>{-1, 1, 3}));
    // Held back, not forgotten: a later pass without the hold frees them.
    tree_node_check_delete(root, nullptr, nullptr);
    EXPECT_EQ(tree_node_get_soncounts(root), 0);
    tree_destroy(root);
}

TEST(FamTree, DestroyIgnoresNonRoot)
{
    tree_node *root = tree_create();
    tree_node *a = addRec(root, 1);
    tree_destroy(a); // not a root: nothing happens
    EXPECT_EQ(tree_node_get_soncounts(root), 1);
    EXPECT_EQ(tree_node_free(nullptr), -1);
    emptyAndDestroy(root);
}

// Adds 99 below node 1 from inside the walk. The new node's own value is not 1, so visiting it
// adds nothing more. The last argument is 1 here, where addRec passes 0 outside a walk.
int addChildOnce(tree_node *n, void **usr)
{
    if (valueOf(n) != 1)
        return 0;
    uint32_t id = 0;
    Rec r{99};
    *static_cast<tree_node **>(usr[0]) = tree_add_son(n, &r, sizeof r, 1, &id, 1);
    return 0;
}

TEST(FamTree, VisitorMayAddAChildWhileWalking)
{
    tree_node *root = tree_create();
    addRec(root, 1);
    addRec(root, 2);
    tree_node *added = nullptr;
    void *usr[4] = {&added, nullptr, nullptr, nullptr};
    EXPECT_EQ(find_do_tree_node(root, addChildOnce, usr), nullptr);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(walkValues(root), (std::vector<int>{-1, 1, 99, 2}));
    emptyAndDestroy(root);
}

// Readers are admitted while a writer waits, so the reading threads pause
// between rounds (as the transports' periodic walks do) to let adders in.
void pause()
{
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// Walkers, finders, adders, flaggers and a deletion thread on one tree.
TEST(FamTree, ConcurrentWalksAddsFlagsAndDeletionPasses)
{
    tree_node *root = tree_create();
    std::atomic<bool> stop{false};
    // No node has id 0, so finders and the flagger find nothing until an adder stores a real id.
    std::atomic<uint32_t> lastId{0};
    std::atomic<int> added{0}, found{0};
    constexpr int kAdds = 400;

    // Two of these run with bases 0 and 1000, 200 rounds each, so their values never overlap; the
    // children lie 100000 higher.
    auto adder = [&](int base) {
        for (int i = 0; i < kAdds / 2; ++i) {
            uint32_t id = 0;
            tree_node *n = addRec(root, base + i, &id);
            ASSERT_NE(n, nullptr);
            // Some nodes get children of their own.
            if (i % 3 == 0) {
                uint32_t cid = 0;
                addRec(n, base + i + 100000, &cid);
            }
            // Must come after the child is added. The flagger reaches nodes only through lastId,
            // so until this store n cannot be flagged and freed while addRec uses it as a parent.
            lastId.store(id);
            added.fetch_add(1);
        }
    };
    auto finder = [&] {
        while (!stop.load()) {
            uint32_t id = lastId.load();
            if (tree_node *n = find_tree_node_copy(root, id)) {
                // The record stays valid while the reference is held.
                EXPECT_GE(valueOf(n), 0);
                found.fetch_add(1);
                release_tree_node_copy(n);
            }
            std::vector<int> seen = walkValues(root);
            // The root is always visited, so even an emptied tree gives one value.
            EXPECT_FALSE(seen.empty());
            pause();
        }
    };
    auto flagger = [&] {
        while (!stop.load()) {
            uint32_t id = lastId.load();
            if (tree_node *n = find_tree_node_copy(root, id)) {
                // The reference held here keeps n valid during the call; only after the release
                // can a deletion pass free it.
                tree_node_set_errorflag(n, 2);
                release_tree_node_copy(n);
            }
            pause();
        }
    };
    auto deleter = [&] {
        while (!stop.load()) {
            tree_node_check_delete(root, nullptr, nullptr);
            pause();
        }
    };

    std::vector<std::thread> ts;
    ts.emplace_back(finder);
    ts.emplace_back(finder);
    ts.emplace_back(flagger);
    ts.emplace_back(deleter);
    std::thread a1(adder, 0), a2(adder, 1000);
    a1.join();
    a2.join();
    // The other threads loop until this is set, so it must precede their joins. Setting it after
    // the adders finish keeps readers and deleter busy during all adds.
    stop.store(true);
    for (auto &t : ts)
        t.join();
    // Only direct children of the root are counted, 2 x 200; their own children are not.
    EXPECT_EQ(added.load(), kAdds);

    // Everything still in the tree is consistent and can be emptied.
    for (tree_node *s = root->son; s; s = s->nextbro) {
        EXPECT_EQ(s->parent, root);
        // Every finder and flagger has released what it found, so a count above zero would mean a
        // lost release.
        EXPECT_EQ(s->node_cnt, 0u);
        if (s->nextbro) {
            EXPECT_EQ(s->nextbro->prevbro, s);
        }
    }
    emptyAndDestroy(root);
}

} // namespace
