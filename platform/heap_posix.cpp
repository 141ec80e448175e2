#include <malloc.h>

#include "platform/heap.h"

namespace platform {

void ReturnLargeBlocksWhenFreed() {
  // Setting the threshold at all turns its rise off; 128 KiB is glibc's own starting value.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

}  // namespace platform
