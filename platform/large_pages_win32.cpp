#include "platform/large_pages.h"

namespace platform {

// Windows gives large pages only to a process holding the lock-pages privilege, at allocation:
// ordinary pages here.
size_t LargePageBytes() { return 0; }

void AdviseLargePages(void* /*start*/, size_t /*bytes*/) {}

}  // namespace platform
