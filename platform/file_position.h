// 64-bit positions in files opened with the C runtime, so raw video files beyond 4 GiB can be
// read at any frame.
#ifndef ZRHARNESS_PLATFORM_FILE_POSITION_H_
#define ZRHARNESS_PLATFORM_FILE_POSITION_H_

#include <cstdint>
#include <cstdio>

namespace platform {

// Moves file to offset from origin (SEEK_SET, SEEK_CUR or SEEK_END); returns false on failure.
bool SeekFile(std::FILE* file, int64_t offset, int origin);

// Returns the position of file, or -1 on failure.
int64_t TellFile(std::FILE* file);

}  // namespace platform

#endif  // ZRHARNESS_PLATFORM_FILE_POSITION_H_
