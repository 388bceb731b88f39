#pragma once
// Minimal singly linked list. A list is the pointer to its first node (NULL
// when empty); the list never owns the data pointers.
#ifdef __cplusplus
extern "C" {
#endif

typedef struct list_node {
    void *data;
    struct list_node *next;
} list_node;

typedef int (*list_find_fun)(list_node *node, void *data);

list_node *list_create(void *data);
/* Appends; returns the new node (for an empty list the caller keeps it as the list). */
list_node *list_insert_end(list_node *list, void *data);
list_node *list_insert_after(list_node *node, void *data);
/* Returns the new head. */
list_node *list_insert_beginning(list_node *list, void *data);
/* Unlinks and frees the node, not its data; nothing when it is not in the list. */
void list_remove(list_node **list, list_node *node);
void list_remove_by_data(list_node **list, void *data);
/* Frees every node, not the data. */
void list_destroy(list_node **list);
list_node *list_find_node(list_node *list, list_node *node);
list_node *list_find_by_data(list_node *list, void *data);
list_node *list_find(list_node *list, list_find_fun func, void *data);

#ifdef __cplusplus
}
#endif
