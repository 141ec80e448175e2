#include "platform/heap.h"

namespace platform {

void ReturnLargeBlocksWhenFreed() {}

}  // namespace platform
