// The library's channel and connection lists: a head node, then the objects newest first,
// each list with one lock made through the lock hooks.

#include "net/internal.h"

// A list is a head node embedded in the list block plus one small node per object, holding only a
// pointer to it. Linking, unlinking and searching walk the chain without locking, while
// net_list_first takes the lock itself and so must not be called by its holder under the default
// locks.
NetObjectList* net_list_create() {
    auto* list = static_cast<NetObjectList*>(net_calloc(1, sizeof(NetObjectList)));
    if (!list) return nullptr;
    if (!net_lock_create(&list->lock)) {
        net_free(list);
        return nullptr;
    }
    return list;
}

// Frees the nodes, the lock and the list, but not the objects they point to.
void net_list_destroy(NetObjectList* list) {
    if (!list) return;
    for (NetListNode* node = list->head.next; node;) {
        NetListNode* next = node->next;
        net_free(node);
        node = next;
    }
    net_lock_destroy(list->lock);
    net_free(list);
}

bool net_list_link(NetObjectList* list, void* object) {
    auto* node = static_cast<NetListNode*>(net_malloc(sizeof(NetListNode)));
    if (!node) return false;
    node->object = object;
    node->next = list->head.next;
    list->head.next = node;
    return true;
}

bool net_list_unlink(NetObjectList* list, void* object) {
    // Starting at the head node lets the first object be unlinked like any other.
    for (NetListNode* prev = &list->head; prev->next; prev = prev->next) {
        NetListNode* node = prev->next;
        if (node->object != object) continue;
        prev->next = node->next;
        net_free(node);
        return true;
    }
    return false;
}

bool net_list_contains(const NetObjectList* list, const void* object) {
    for (const NetListNode* node = list->head.next; node; node = node->next) {
        if (node->object == object) return true;
    }
    return false;
}

// The object stays linked, so a loop that empties the list must unlink each one or it gets the
// same object again.
void* net_list_first(NetObjectList* list) {
    net_lock_acquire(list->lock);
    void* object = list->head.next ? list->head.next->object : nullptr;
    net_lock_release(list->lock);
    return object;
}
