/*
 * Sends blocks to a stdio file and keeps the first error as text, which doubles as the failed
 * state. write continues at the current position, while WriteAt patches earlier bytes and returns
 * to the end. Errors held back by buffering surface in Close; the destructor reports none, so call
 * Close first.
 */
#include "encode/out_stream.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/file_position.h"

namespace encode {

ZrFileOutputStream::~ZrFileOutputStream() {
  if (file_ != nullptr) std::fclose(file_);
}

// Keeps the first reason only, as later errors tend to follow from it.
void ZrFileOutputStream::Fail(const char* step, int error) {
  if (!failure_.empty()) return;
  failure_ = std::string(step) + ": ";
  // A short write without an error number happens when the stream's error flag was set earlier.
  failure_ += error != 0 ? std::strerror(error) : "the write came out short";
}

void ZrFileOutputStream::write(const void* bytes, int32_t count) {
  if (file_ == nullptr || bytes == nullptr || count <= 0 || failed()) return;
  // Cleared so that Fail cannot report an older, unrelated error.
  errno = 0;
  const size_t written = std::fwrite(bytes, 1, static_cast<size_t>(count), file_);
  if (written != static_cast<size_t>(count)) Fail("write failed", errno);
}

bool ZrFileOutputStream::WriteAt(uint64_t offset, const void* bytes, int32_t count) {
  if (file_ == nullptr || bytes == nullptr || count <= 0 || failed()) return false;
  if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
  errno = 0;
  if (std::fflush(file_) != 0 ||
      !platform::SeekFile(file_, static_cast<int64_t>(offset), SEEK_SET)) {
    Fail("seek failed", errno);
    return false;
  }
  const size_t written = std::fwrite(bytes, 1, static_cast<size_t>(count), file_);
  if (written != static_cast<size_t>(count)) {
    Fail("write failed", errno);
    return false;
  }
  // Without this move the next write would overwrite whatever follows the patched bytes.
  if (!platform::SeekFile(file_, 0, SEEK_END)) {
    Fail("seek failed", errno);
    return false;
  }
  return true;
}

bool ZrFileOutputStream::Close() {
  if (file_ == nullptr) return !failed();
  // Buffered bytes reach the file only here: a full disk often shows first at the flush.
  errno = 0;
  if (std::fflush(file_) != 0) Fail("flush failed", errno);
  if (std::ferror(file_) != 0) Fail("write failed", errno);
  errno = 0;
  const int closed = std::fclose(file_);
  // fclose ends the handle even when it fails; null keeps the destructor from closing it twice.
  file_ = nullptr;
  if (closed != 0) Fail("close failed", errno);
  return !failed();
}

}  // namespace encode
