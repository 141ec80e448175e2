#include <sys/types.h>

#include "platform/file_position.h"

// With a 32-bit off_t every file beyond 2 GiB would fail to seek.
static_assert(sizeof(off_t) == 8, "64-bit file positions are required (_FILE_OFFSET_BITS=64)");

namespace platform {

bool SeekFile(std::FILE* file, int64_t offset, int origin) {
  return ::fseeko(file, static_cast<off_t>(offset), origin) == 0;
}

int64_t TellFile(std::FILE* file) { return static_cast<int64_t>(::ftello(file)); }

}  // namespace platform
