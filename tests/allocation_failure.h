// Test helper: makes operator new fail on request, so a test can show that running out of memory
// is reported and survived instead of ending the process. Linking this library replaces the
// global operator new of the test program with one that takes its memory from malloc, as the
// standard library's does, until a failure is armed. The nothrow forms go through it too.
//
// Under the address sanitizer the replacement is left out (its allocator must keep new and
// delete paired) and AllocationFailureAvailable() returns false: the tests then skip.
#ifndef ZRHARNESS_TESTS_ALLOCATION_FAILURE_H_
#define ZRHARNESS_TESTS_ALLOCATION_FAILURE_H_

#include <cstddef>

namespace testing_support {

// Returns whether allocations can be made to fail in this build.
bool AllocationFailureAvailable();

// Arms a failure: the next allocation of at least minBytes (once: only that one), or every
// allocation of at least minBytes until disarmed (always), throws std::bad_alloc.
void ArmAllocationFailure(size_t minBytes, bool always);
// Disarms it; returns how many allocations failed since it was armed or last disarmed.
int DisarmAllocationFailure();

}  // namespace testing_support

#endif  // ZRHARNESS_TESTS_ALLOCATION_FAILURE_H_
