#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "platform/file_position.h"

namespace platform {

// The C runtime's 64-bit seek and tell: fseek and ftell stop at 2 GiB on a 32-bit build.
bool SeekFile(std::FILE* file, int64_t offset, int origin) {
  return _fseeki64(file, offset, origin) == 0;
}

int64_t TellFile(std::FILE* file) { return _ftelli64(file); }

int64_t OpenFileSize(std::FILE* file) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  LARGE_INTEGER size{};
  if (handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(handle, &size)) return -1;
  return static_cast<int64_t>(size.QuadPart);
}

// ReadFile at an offset given in an OVERLAPPED record: on a handle opened for synchronous use it
// still reads there, and no other reader's position matters.
size_t ReadFileAt(std::FILE* file, int64_t offset, void* buffer, size_t bytes) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (handle == INVALID_HANDLE_VALUE) return 0;
  size_t done = 0;
  while (done < bytes) {
    const uint64_t at = static_cast<uint64_t>(offset) + done;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const size_t left = bytes - done;
    const DWORD ask = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD got = 0;
    if (!ReadFile(handle, static_cast<char*>(buffer) + done, ask, &got, &where) || got == 0) break;
    done += got;
  }
  return done;
}

}  // namespace platform
