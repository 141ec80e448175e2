#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_position.h"

// With a 32-bit off_t every file beyond 2 GiB would fail to seek.
static_assert(sizeof(off_t) == 8, "64-bit file positions are required (_FILE_OFFSET_BITS=64)");

namespace platform {

bool SeekFile(std::FILE* file, int64_t offset, int origin) {
  return ::fseeko(file, static_cast<off_t>(offset), origin) == 0;
}

int64_t TellFile(std::FILE* file) { return static_cast<int64_t>(::ftello(file)); }

int64_t OpenFileSize(std::FILE* file) {
  struct stat status {};
  if (::fstat(::fileno(file), &status) != 0) return -1;
  return static_cast<int64_t>(status.st_size);
}

size_t ReadFileAt(std::FILE* file, int64_t offset, void* buffer, size_t bytes) {
  const int fd = ::fileno(file);
  size_t done = 0;
  while (done < bytes) {
    const ssize_t got = ::pread(fd, static_cast<char*>(buffer) + done, bytes - done,
                                static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

}  // namespace platform
