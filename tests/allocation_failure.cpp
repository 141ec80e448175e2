#include "tests/allocation_failure.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "tests/test_support.h"

namespace {

std::atomic<size_t> failFrom{SIZE_MAX};
std::atomic<bool> failAlways{false};
std::atomic<int> failures{0};

}  // namespace

namespace testing_support {

#ifdef ZR_UNDER_ASAN
bool AllocationFailureAvailable() { return false; }
#else
bool AllocationFailureAvailable() { return true; }
#endif

void ArmAllocationFailure(size_t minBytes, bool always) {
  failures = 0;
  failAlways = always;
  failFrom = minBytes;
}

int DisarmAllocationFailure() {
  failFrom = SIZE_MAX;
  return failures.exchange(0);
}

}  // namespace testing_support

#ifndef ZR_UNDER_ASAN
// The standard library's operator new[] and nothrow forms call this one, and its operator delete
// calls free, so replacing this one alone keeps every pair matched.
void* operator new(size_t size) {
  if (size >= failFrom.load()) {
    if (!failAlways.load()) failFrom = SIZE_MAX;
    ++failures;
    throw std::bad_alloc();
  }
  for (;;) {
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}
#endif
