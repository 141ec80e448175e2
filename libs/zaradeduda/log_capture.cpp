#include "libs/zaradeduda/log_capture.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace zaradeduda {

namespace {

// Bounds on what one capture keeps, so an encoder that warns on every picture cannot grow it
// without end between two calls.
constexpr size_t kMaxLines = 32;
constexpr size_t kMaxLineLength = 512;

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

// Live captures; guarded by Lock().
std::vector<LogCapture*>& Captures() {
  static std::vector<LogCapture*> captures;
  return captures;
}

thread_local LogCapture* currentCapture = nullptr;

LogCapture* FindOwner(const void* object) {
  for (LogCapture* capture : Captures()) {
    if (capture->Owns(object)) return capture;
  }
  if (currentCapture != nullptr &&
      std::find(Captures().begin(), Captures().end(), currentCapture) != Captures().end()) {
    return currentCapture;
  }
  return nullptr;
}

void Callback(void* object, int level, const char* format, va_list args) {
  {
    std::lock_guard<std::mutex> guard(Lock());
    LogCapture* owner = FindOwner(object);
    if (owner != nullptr) {
      // Information and debug output is chatter; only what explains a failure is kept.
      if (level > AV_LOG_WARNING) return;
      char text[kMaxLineLength];
      va_list copy;
      va_copy(copy, args);
      std::vsnprintf(text, sizeof text, format, copy);
      va_end(copy);
      owner->Append(level, text);
      return;
    }
  }
  av_log_default_callback(object, level, format, args);
}

// Puts libavcodec's default callback back when the library is unloaded, so a process that
// dlopens and closes it keeps a working log.
struct CallbackInstaller {
  CallbackInstaller() {
    // Built first so that they outlive the installer at exit.
    Lock();
    Captures();
    av_log_set_callback(Callback);
  }
  ~CallbackInstaller() { av_log_set_callback(av_log_default_callback); }
};

}  // namespace

LogCapture::LogCapture() {
  static CallbackInstaller installer;
  std::lock_guard<std::mutex> guard(Lock());
  Captures().push_back(this);
}

LogCapture::~LogCapture() {
  std::lock_guard<std::mutex> guard(Lock());
  auto& captures = Captures();
  captures.erase(std::remove(captures.begin(), captures.end(), this), captures.end());
}

void LogCapture::Watch(const void* context, const void* privateData) {
  std::lock_guard<std::mutex> guard(Lock());
  context_ = context;
  privateData_ = privateData;
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> guard(Lock());
  lines_.clear();
  pending_.clear();
}

std::string LogCapture::Reason() const {
  std::lock_guard<std::mutex> guard(Lock());
  std::string joined;
  for (const LogLine& line : lines_) {
    if (!joined.empty()) joined += "; ";
    joined += line.text;
  }
  if (!pending_.empty()) {
    if (!joined.empty()) joined += "; ";
    joined += pending_;
  }
  return joined;
}

std::string LogCapture::FindLine(const std::vector<std::string>& prefixes) const {
  std::lock_guard<std::mutex> guard(Lock());
  for (const LogLine& line : lines_) {
    for (const std::string& prefix : prefixes) {
      if (line.text.compare(0, prefix.size(), prefix) == 0) return line.text;
    }
  }
  return std::string();
}

void LogCapture::Append(int level, const char* text) {
  if (pending_.empty()) pendingLevel_ = level;
  pendingLevel_ = std::min(pendingLevel_, level);
  pending_ += text;
  if (pending_.empty() || pending_.back() != '\n') {
    if (pending_.size() > kMaxLineLength) pending_.resize(kMaxLineLength);
    return;
  }
  while (!pending_.empty() && (pending_.back() == '\n' || pending_.back() == '\r' ||
                               pending_.back() == ' ' || pending_.back() == '.')) {
    pending_.pop_back();
  }
  if (!pending_.empty() && lines_.size() < kMaxLines) {
    lines_.push_back(LogLine{pendingLevel_, pending_});
  }
  pending_.clear();
}

LogCapture::Scope::Scope(LogCapture& capture) : previous_(currentCapture) {
  currentCapture = &capture;
}

LogCapture::Scope::~Scope() { currentCapture = previous_; }

}  // namespace zaradeduda
