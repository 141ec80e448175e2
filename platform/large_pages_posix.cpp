#include <sys/mman.h>

#include <cstdint>

#include "platform/large_pages.h"

namespace platform {

// x86-64 and arm64 Linux with 4 KiB base pages: transparent huge pages are 2 MiB.
constexpr size_t kLargePage = size_t{2} << 20;

size_t LargePageBytes() {
#ifdef MADV_HUGEPAGE
  return kLargePage;
#else
  return 0;  // a system without the advice (not Linux)
#endif
}

void AdviseLargePages(void* start, size_t bytes) {
#ifdef MADV_HUGEPAGE
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(start) + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(kLargePage - 1);
  // Refused advice (transparent huge pages switched off) leaves ordinary pages: nothing to report.
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)start;
  (void)bytes;
#endif
}

}  // namespace platform
