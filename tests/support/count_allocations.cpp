/*
 * Replaces the global allocation operators so that requests through new are counted between a
 * start and a stop call. The new forms share one malloc-based path and the delete forms all hand
 * the block to free, so the two sides match whichever form a caller uses. Direct malloc calls go
 * uncounted.
 */
#include "tests/support/count_allocations.h"

#include <cstdlib>
#include <new>

namespace {

bool counting = false;
int allocations = 0;

void* AllocateOrNull(std::size_t size) noexcept {
    if (counting) ++allocations;
    // malloc(0) may return null, which Allocate would take for exhausted memory and throw.
    return std::malloc(size != 0 ? size : 1);
}

void* Allocate(std::size_t size) {
    if (void* block = AllocateOrNull(size)) return block;
    throw std::bad_alloc();
}

}  // namespace

namespace test_support {

void StartCountingAllocations() {
    allocations = 0;
    counting = true;
}

int AllocationsCounted() {
    return allocations;
}

void StopCountingAllocations() {
    // The total stays readable after this; only the next start clears it.
    counting = false;
}

}  // namespace test_support

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return AllocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return AllocateOrNull(size);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
