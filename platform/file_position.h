// 64-bit positions in files opened with the C runtime, so raw video files beyond 4 GiB can be
// read at any frame.
#ifndef ZRHARNESS_PLATFORM_FILE_POSITION_H_
#define ZRHARNESS_PLATFORM_FILE_POSITION_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace platform {

// Moves file to offset from origin (SEEK_SET, SEEK_CUR or SEEK_END); returns false on failure.
bool SeekFile(std::FILE* file, int64_t offset, int origin);

// Returns the position of file, or -1 on failure.
int64_t TellFile(std::FILE* file);

// Returns the size of the open file as the system has it now (what other processes wrote to it
// so far included; what this process's buffer of file still holds not), or -1 on failure.
int64_t OpenFileSize(std::FILE* file);

// Reads up to bytes bytes at offset of file into buffer without moving file's position or using
// its buffer, so several threads may read one open file at once; returns how many bytes were read
// (fewer at the end of the file or on a failure).
size_t ReadFileAt(std::FILE* file, int64_t offset, void* buffer, size_t bytes);

}  // namespace platform

#endif  // ZRHARNESS_PLATFORM_FILE_POSITION_H_
