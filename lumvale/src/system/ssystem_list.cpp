/*
 * Singly linked list whose nodes come from ssystem_malloc and go back through ssystem_free.
 * Functions that can remove the head take the address of the caller's list pointer and update it,
 * while the inserting ones return a node and leave it to the caller to store a new head.
 */
#include "ssystem_list.h"

#include "ssystem_mem.h"

extern "C" {

list_node *list_create(void *data)
{
    auto *n = static_cast<list_node *>(ssystem_malloc(sizeof(list_node)));
    if (n) {
        n->data = data;
        n->next = nullptr;
    }
    return n;
}

list_node *list_insert_after(list_node *node, void *data)
{
    if (!node)
        return nullptr;
    list_node *n = list_create(data);
    if (n) {
        n->next = node->next;
        node->next = n;
    }
    return n;
}

list_node *list_insert_end(list_node *list, void *data)
{
    if (!list)
        return list_create(data);
    list_node *last = list;
    while (last->next)
        last = last->next;
    return list_insert_after(last, data);
}

// NULL means the allocation failed and the old list is intact, so check the result before
// overwriting the only pointer to it.
list_node *list_insert_beginning(list_node *list, void *data)
{
    list_node *n = list_create(data);
    if (!n)
        return nullptr;
    n->next = list;
    return n;
}

void list_remove(list_node **list, list_node *node)
{
    if (!list || !node)
        return;
    // p is the address of the link that leads to the current node, starting with the head pointer
    // itself, so removing the first node needs no special case.
    for (list_node **p = list; *p; p = &(*p)->next) {
        if (*p == node) {
            *p = node->next;
            ssystem_free(node);
            return;
        }
    }
}

void list_remove_by_data(list_node **list, void *data)
{
    // Only the first match goes; with no match the lookup gives NULL and list_remove returns at
    // once.
    if (list)
        list_remove(list, list_find_by_data(*list, data));
}

void list_destroy(list_node **list)
{
    if (!list)
        return;
    list_node *n = *list;
    while (n) {
        // Read before the node is freed.
        list_node *next = n->next;
        ssystem_free(n);
        n = next;
    }
    *list = nullptr;
}

list_node *list_find_node(list_node *list, list_node *node)
{
    for (list_node *n = list; n; n = n->next)
        if (n == node)
            return n;
    return nullptr;
}

list_node *list_find_by_data(list_node *list, void *data)
{
    for (list_node *n = list; n; n = n->next)
        if (n->data == data)
            return n;
    return nullptr;
}

list_node *list_find(list_node *list, list_find_fun func, void *data)
{
    if (!func)
        return nullptr;
    for (list_node *n = list; n; n = n->next)
        if (func(n, data))
            return n;
    return nullptr;
}

} // extern "C"
