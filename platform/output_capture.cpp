// The capture and the diversion of standard output, the same on every platform; only the
// descriptor calls they use differ (output_capture_posix.cpp, output_capture_win32.cpp).
#include "platform/output_capture.h"

#include <cstdio>
#include <string>

namespace platform {

OutputCapture::~OutputCapture() { End(); }

bool OutputCapture::Begin() {
  if (file_ != nullptr) return true;
  std::fflush(stdout);
  std::FILE* file = output_os::OpenCaptureFile();
  if (file == nullptr) return false;
  const int saved = output_os::DuplicateDescriptor(1);
  if (saved < 0 || !output_os::ReplaceDescriptor(output_os::DescriptorOf(file), 1)) {
    if (saved >= 0) output_os::CloseDescriptor(saved);
    std::fclose(file);
    return false;
  }
  file_ = file;
  saved_ = saved;
  return true;
}

std::string OutputCapture::End() {
  std::string text;
  if (file_ == nullptr) return text;
  std::fflush(stdout);
  output_os::ReplaceDescriptor(saved_, 1);
  output_os::CloseDescriptor(saved_);
  saved_ = -1;
  if (std::fseek(file_, 0, SEEK_SET) == 0) {
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, got);
  }
  std::fclose(file_);
  file_ = nullptr;
  return text;
}

OutputDiversion::~OutputDiversion() { End(); }

bool OutputDiversion::Begin() {
  if (original_ != nullptr) return true;
  std::fflush(stdout);
  const int null = output_os::OpenNullDevice();
  if (null < 0) return false;
  const int saved = output_os::DuplicateDescriptor(1);
  // The caller's stream writes through a descriptor of its own, so restoring descriptor 1 later
  // never depends on how that stream is closed.
  const int own = saved >= 0 ? output_os::DuplicateDescriptor(saved) : -1;
  std::FILE* original = own >= 0 ? output_os::WriteStreamOf(own) : nullptr;
  if (original == nullptr || !output_os::ReplaceDescriptor(null, 1)) {
    if (original != nullptr) {
      std::fclose(original);
    } else if (own >= 0) {
      output_os::CloseDescriptor(own);
    }
    if (saved >= 0) output_os::CloseDescriptor(saved);
    output_os::CloseDescriptor(null);
    return false;
  }
  output_os::CloseDescriptor(null);
  original_ = original;
  saved_ = saved;
  return true;
}

void OutputDiversion::End() {
  if (original_ == nullptr) return;
  std::fflush(stdout);
  std::fclose(original_);
  original_ = nullptr;
  output_os::ReplaceDescriptor(saved_, 1);
  output_os::CloseDescriptor(saved_);
  saved_ = -1;
}

}  // namespace platform
