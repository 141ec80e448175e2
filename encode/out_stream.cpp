#include "encode/out_stream.h"

namespace tools {

ZrFileOutputStream::~ZrFileOutputStream() {
  if (file_ != nullptr) std::fclose(file_);
}

void ZrFileOutputStream::write(const void* bytes, int32_t count) {
  if (file_ == nullptr || bytes == nullptr || count <= 0) return;
  std::fwrite(bytes, 1, static_cast<size_t>(count), file_);
}

}  // namespace tools
