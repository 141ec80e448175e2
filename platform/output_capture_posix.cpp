#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/output_capture.h"

namespace platform {

OutputCapture::~OutputCapture() { End(); }

bool OutputCapture::Begin() {
  if (file_ != nullptr) return true;
  std::fflush(stdout);
  // tmpfile: unnamed (O_TMPFILE, or unlinked at once), so no other process can reach it.
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return false;
  const int saved = fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (saved < 0 || dup2(fileno(file), 1) < 0) {
    if (saved >= 0) close(saved);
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
  dup2(saved_, 1);
  close(saved_);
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
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return false;
  const int saved = fcntl(1, F_DUPFD_CLOEXEC, 3);
  // The caller's stream writes through a descriptor of its own, so restoring fd 1 later never
  // depends on how that stream is closed.
  const int own = saved >= 0 ? fcntl(saved, F_DUPFD_CLOEXEC, 3) : -1;
  std::FILE* original = own >= 0 ? fdopen(own, "w") : nullptr;
  if (original == nullptr || dup2(null, 1) < 0) {
    if (original != nullptr) {
      std::fclose(original);
    } else if (own >= 0) {
      close(own);
    }
    if (saved >= 0) close(saved);
    close(null);
    return false;
  }
  close(null);
  original_ = original;
  saved_ = saved;
  return true;
}

void OutputDiversion::End() {
  if (original_ == nullptr) return;
  std::fflush(stdout);
  std::fclose(original_);
  original_ = nullptr;
  dup2(saved_, 1);
  close(saved_);
  saved_ = -1;
}

}  // namespace platform
