#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/file_lock.h"

namespace platform {

FileLock::~FileLock() { Unlock(); }

LockOutcome FileLock::TryLock(const std::string& path, const std::string& description,
                              std::string* holderText) {
  Unlock();
  // flock locks belong to the open file description: a second open of the same file, in this
  // process or another, conflicts, and the lock ends when the last descriptor closes, which
  // close-on-exec keeps inside this process.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) {
    if (holderText != nullptr) *holderText = std::strerror(errno);
    return LockOutcome::kFailed;
  }
  int locked = 0;
  do {
    locked = flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int error = errno;
    if (error != EWOULDBLOCK) {
      if (holderText != nullptr) *holderText = std::strerror(error);
      close(fd);
      return LockOutcome::kFailed;
    }
    char buffer[512];
    const ssize_t length = pread(fd, buffer, sizeof buffer, 0);
    std::string text = length > 0 ? std::string(buffer, static_cast<size_t>(length)) : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
    if (holderText != nullptr) *holderText = text.empty() ? "another process" : text;
    close(fd);
    return LockOutcome::kHeld;
  }
  const std::string record = "pid " + std::to_string(getpid()) + ": " + description + "\n";
  // The record only informs; a failure to write it does not take the lock away.
  if (ftruncate(fd, 0) == 0) {
    const ssize_t written = pwrite(fd, record.data(), record.size(), 0);
    (void)written;
  }
  descriptor_ = fd;
  return LockOutcome::kLocked;
}

void FileLock::Unlock() {
  if (descriptor_ < 0) return;
  // Empty first, so the file never names a holder that has let go.
  const int emptied = ftruncate(descriptor_, 0);
  (void)emptied;
  close(descriptor_);
  descriptor_ = -1;
}

}  // namespace platform
