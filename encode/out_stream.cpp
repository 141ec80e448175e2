#include "encode/out_stream.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace tools {

ZrFileOutputStream::~ZrFileOutputStream() {
  if (file_ != nullptr) std::fclose(file_);
}

void ZrFileOutputStream::Fail(const char* step, int error) {
  if (!failure_.empty()) return;
  failure_ = std::string(step) + ": ";
  // A short write without an error number happens when the stream's error flag was set earlier.
  failure_ += error != 0 ? std::strerror(error) : "the write came out short";
}

void ZrFileOutputStream::write(const void* bytes, int32_t count) {
  if (file_ == nullptr || bytes == nullptr || count <= 0 || failed()) return;
  errno = 0;
  const size_t written = std::fwrite(bytes, 1, static_cast<size_t>(count), file_);
  if (written != static_cast<size_t>(count)) Fail("write failed", errno);
}

bool ZrFileOutputStream::Close() {
  if (file_ == nullptr) return !failed();
  // Buffered bytes reach the file only here: a full disk often shows first at the flush.
  errno = 0;
  if (std::fflush(file_) != 0) Fail("flush failed", errno);
  if (std::ferror(file_) != 0) Fail("write failed", errno);
  errno = 0;
  const int closed = std::fclose(file_);
  file_ = nullptr;
  if (closed != 0) Fail("close failed", errno);
  return !failed();
}

}  // namespace tools
