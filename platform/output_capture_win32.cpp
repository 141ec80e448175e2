#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "platform/files.h"
#include "platform/output_capture.h"

namespace platform {

OutputCapture::~OutputCapture() { End(); }

bool OutputCapture::Begin() {
  if (file_ != nullptr) return true;
  std::fflush(stdout);
  // A file nobody else can open, removed by the system when it is closed.
  std::FILE* file = OpenAnonymousTemporaryFile();
  if (file == nullptr) return false;
  const int saved = _dup(1);
  if (saved < 0 || _dup2(_fileno(file), 1) != 0) {
    if (saved >= 0) _close(saved);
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
  _dup2(saved_, 1);
  _close(saved_);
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
  const int null = _open("NUL", _O_WRONLY);
  if (null < 0) return false;
  const int saved = _dup(1);
  // The caller's stream writes through a descriptor of its own, so restoring descriptor 1 later
  // never depends on how that stream is closed.
  const int own = saved >= 0 ? _dup(saved) : -1;
  std::FILE* original = own >= 0 ? _fdopen(own, "w") : nullptr;
  if (original == nullptr || _dup2(null, 1) != 0) {
    if (original != nullptr) {
      std::fclose(original);
    } else if (own >= 0) {
      _close(own);
    }
    if (saved >= 0) _close(saved);
    _close(null);
    return false;
  }
  _close(null);
  original_ = original;
  saved_ = saved;
  return true;
}

void OutputDiversion::End() {
  if (original_ == nullptr) return;
  std::fflush(stdout);
  std::fclose(original_);
  original_ = nullptr;
  _dup2(saved_, 1);
  _close(saved_);
  saved_ = -1;
}

}  // namespace platform
