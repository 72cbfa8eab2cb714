// Driver lists: one heap word, driver id n being bit n mod 32.

#include "net/internal.h"

namespace {

// Each set is one 32-bit word, and membership is tested or changed through a one-bit mask. Adding
// or removing a whole list walks the source's members and applies the same single-id steps as the
// public add and remove. Setting a bit twice or clearing an absent one changes nothing, yet still
// counts as success.
constexpr NetDriverList bit_of(int id) {
    return NetDriverList{1} << (static_cast<unsigned>(id) & 31u);
}

// Shaped as a foreach callback: the 0 it returns keeps the walk going to the last member.
int add_to(int id, void* dst) {
    *static_cast<NetDriverList*>(dst) |= bit_of(id);
    return 0;
}

int remove_from(int id, void* dst) {
    *static_cast<NetDriverList*>(dst) &= ~bit_of(id);
    return 0;
}

}  // namespace

NetDriverList* net_driverlist_create() {
    auto* list = static_cast<NetDriverList*>(net_malloc(sizeof(NetDriverList)));
    if (list) *list = 0;
    return list;
}

void net_driverlist_destroy(NetDriverList* list) {
    net_free(list);
}

int net_driverlist_clear(NetDriverList* list) {
    if (!list) return 0;
    *list = 0;
    return 1;
}

int net_driverlist_add(NetDriverList* list, int id) {
    if (!list) return 0;
    add_to(id, list);
    return 1;
}

int net_driverlist_remove(NetDriverList* list, int id) {
    if (!list) return 0;
    remove_from(id, list);
    return 1;
}

int net_driverlist_contains(const NetDriverList* list, int id) {
    return list && (*list & bit_of(id)) ? 1 : 0;
}

int net_driverlist_foreach(const NetDriverList* list, int (*fn)(int id, void* arg), void* arg) {
    if (!list || !fn) return 0;
    const NetDriverList members = *list;  // what fn changes does not change the walk
    for (int id = 0; id < 32; ++id) {
        if ((members & bit_of(id)) && fn(id, arg) != 0) return 0;
    }
    return 1;
}

int net_driverlist_add_list(NetDriverList* dst, const NetDriverList* src) {
    if (!dst || !src) return 0;
    net_driverlist_foreach(src, add_to, dst);
    return 1;
}

// The walk reads a copy of src, so dst and src may be the same list, which then ends empty.
int net_driverlist_remove_list(NetDriverList* dst, const NetDriverList* src) {
    if (!dst || !src) return 0;
    net_driverlist_foreach(src, remove_from, dst);
    return 1;
}
