// The clock and lock hooks, and the default locks: a heap word, 0 free and 1 held,
// taken by busy-waiting on an atomic exchange.

#include <atomic>
#include <new>
#include <thread>

#include "net/internal.h"
#include "platform/win32/win32.h"

namespace {

using LockWord = std::atomic<std::uint32_t>;

// Returns 0 even without memory; the null handle is what tells net_lock_create of the failure.
int default_create(void** lock) {
    void* block = net_malloc(sizeof(LockWord));
    *lock = block ? new (block) LockWord(0) : nullptr;
    return 0;
}

int default_destroy(void* lock) {
    static_cast<LockWord*>(lock)->~LockWord();
    net_free(lock);
    return 0;
}

// The word records no owner, so a thread that acquires a lock it already holds spins forever.
int default_acquire(void* lock) {
    LockWord& word = *static_cast<LockWord*>(lock);
    for (;;) {
        // Set afresh on each turn, because a failed exchange stores the value it saw here. A
        // leftover 1 would match a held word and the lock would seem taken.
        std::uint32_t expected = 0;
        // The weak form may fail even on a free word, which the loop absorbs. Acquire order pairs
        // with the release store in default_release, so the holder sees the previous holder's
        // writes.
        if (word.compare_exchange_weak(expected, 1, std::memory_order_acquire)) return 0;
        std::this_thread::yield();
    }
}

int default_release(void* lock) {
    static_cast<LockWord*>(lock)->store(0, std::memory_order_release);
    return 0;
}

}  // namespace

void net_install_default_locks() {
    net_library.lock_create = default_create;
    net_library.lock_destroy = default_destroy;
    net_library.lock_acquire = default_acquire;
    net_library.lock_release = default_release;
}

void net_set_clock_hook(NetClockHook clock) {
    net_library.clock = clock ? clock : GetTickCount;
}

int net_set_lock_hooks(NetLockCreateHook create, NetLockHook destroy, NetLockHook acquire,
                       NetLockHook release) {
    // Locks already made must be destroyed by the functions that made them.
    if (net_library.up) return -1;
    if (!create) {
        net_install_default_locks();
        return 0;
    }
    // Checked before anything is stored, so a refused partial set leaves the earlier hooks whole.
    if (!destroy || !acquire || !release) return -1;
    net_library.lock_create = create;
    net_library.lock_destroy = destroy;
    net_library.lock_acquire = acquire;
    net_library.lock_release = release;
    return 0;
}

std::uint32_t net_clock() {
    return net_library.clock ? net_library.clock() : GetTickCount();
}

// Success is judged by the handle alone, not by the hook's return value, so the handle is cleared
// first in case the hook writes nothing.
bool net_lock_create(void** lock) {
    *lock = nullptr;
    if (!net_library.lock_create) net_install_default_locks();
    net_library.lock_create(lock);
    return *lock != nullptr;
}

void net_lock_destroy(void* lock) {
    if (lock) net_library.lock_destroy(lock);
}

void net_lock_acquire(void* lock) {
    net_library.lock_acquire(lock);
}

void net_lock_release(void* lock) {
    net_library.lock_release(lock);
}
