#include "platform/exit_status.h"

namespace platform {

int ExitStatusFor(uint32_t result) {
  const int low = static_cast<int>(result & 0xFFu);
  if (low == 0 && result != 0) return 255;
  return low;
}

}  // namespace platform
