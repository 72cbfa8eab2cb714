// Counting the program's heap allocations, for tests that show a path leaves the heap alone. A
// test program that links this library has its allocation functions replaced by counting ones.
#pragma once

namespace test_support {

void StartCountingAllocations();  // from zero
int AllocationsCounted();         // since the start
void StopCountingAllocations();

}  // namespace test_support
