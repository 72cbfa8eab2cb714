// Start and stop of the library, its process-wide state and its allocator.

#include <atomic>
#include <cstdlib>

#include "net/internal.h"
#include "platform/win32/win32.h"

namespace {

// Starts and stops the library through the one net_library record and supplies its memory.
// net_init makes the driver lists, registers the built-in drivers and then makes the object lists;
// net_shutdown closes connections, then channels, then lets the drivers exit before their lists
// go. A failed start runs the same net_shutdown, which may therefore meet lists that are still
// null.
int register_exit_with_runtime(void (*handler)()) {
    return std::atexit(handler);
}

void shutdown_at_exit() {
    net_shutdown();
}

// Successful requests left before the planned failure; a negative number plans none.
std::atomic<int> allocations_before_failure{-1};

// With 2 stored, two requests pass (2 to 1, 1 to 0), the third sees 0, fails and leaves -1, and
// later ones pass again. A lost exchange reloads left, so two threads never use up the same step.
bool allocation_fails() {
    int left = allocations_before_failure.load();
    while (left >= 0) {
        if (allocations_before_failure.compare_exchange_weak(left, left - 1)) return left == 0;
    }
    return false;
}

// Closes every object of a list, newest first, without holding the list's lock while the
// close runs: the close takes the lock itself.
template <typename Object, typename Close>
void close_all(NetObjectList* list, Close close) {
    // Each close must unlink its object, or the loop would get the same one forever.
    if (!list) return;
    while (void* object = net_list_first(list)) close(static_cast<Object*>(object));
}

}  // namespace

NetLibrary net_library = {
    .up = false,
    .exit_registered = false,
    .detected = nullptr,
    .initialised = nullptr,
    .registered = nullptr,
    .registry = nullptr,
    .classes = {{"None", nullptr},
                {"Internet", nullptr},
                {"IPX", nullptr},
                {"Serial", nullptr},
                {"Local", nullptr}},
    .clock = nullptr,
    .lock_create = nullptr,
    .lock_destroy = nullptr,
    .lock_acquire = nullptr,
    .lock_release = nullptr,
    .channels = nullptr,
    .conns = nullptr,
    .register_exit = register_exit_with_runtime,
};

void* net_malloc(std::size_t size) {
    return allocation_fails() ? nullptr : std::malloc(size);
}

void* net_calloc(std::size_t count, std::size_t size) {
    return allocation_fails() ? nullptr : std::calloc(count, size);
}

void net_free(void* block) {
    std::free(block);
}

void net_fail_allocation_after(int count) {
    allocations_before_failure.store(count);
}

int net_init() {
    NetLibrary& lib = net_library;
    if (lib.up) return 0;
    // Set before anything is made, because net_shutdown returns at once while it is false and a
    // failed start would then undo nothing.
    lib.up = true;

    // Only null hooks are filled in, so functions set before the start are kept.
    if (!lib.lock_create) net_install_default_locks();
    if (!lib.clock) lib.clock = GetTickCount;

    bool made = (lib.detected = net_driverlist_create()) &&
                (lib.initialised = net_driverlist_create()) &&
                (lib.registered = net_driverlist_create());
    for (NetClassEntry& entry : lib.classes) {
        if (made && entry.name) made = (entry.list = net_driverlist_create()) != nullptr;
    }
    made = made && register_builtin_drivers();
    made = made && (lib.channels = net_list_create()) && (lib.conns = net_list_create());
    if (!made) {
        // A library with half its lists is worse than none: undo everything.
        net_shutdown();
        return 2;
    }

    // net_shutdown leaves exit_registered set, so a restart does not register the handler again.
    if (lib.exit_registered) return 0;
    if (lib.register_exit(shutdown_at_exit) != 0) {
        net_shutdown();
        return 1;
    }
    lib.exit_registered = true;
    return 0;
}

int net_shutdown() {
    NetLibrary& lib = net_library;
    if (!lib.up) return 1;

    // Connections go first because a driver may have opened a channel for one, and that channel
    // must still exist when the connection closes.
    close_all<NetConn>(lib.conns, net_closeconn);
    net_list_destroy(lib.conns);
    lib.conns = nullptr;
    close_all<NetChannel>(lib.channels, net_closechannel);
    net_list_destroy(lib.channels);
    lib.channels = nullptr;

    exit_drivers();

    free_registry();
    for (NetClassEntry& entry : lib.classes) {
        net_driverlist_destroy(entry.list);
        entry.list = nullptr;
    }
    for (NetDriverList** list : {&lib.detected, &lib.initialised, &lib.registered}) {
        net_driverlist_destroy(*list);
        *list = nullptr;
    }

    // Cleared so that the next net_init chooses its locks and clock afresh.
    lib.lock_create = nullptr;
    lib.clock = nullptr;
    lib.up = false;
    return 0;
}
