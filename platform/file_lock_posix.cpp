#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/file_lock.h"
#include "platform/termination.h"

namespace platform {

namespace {

// Returns what the holder recorded in the lock file open at fd, "" when nothing yet.
std::string RawRecord(int fd) {
  char buffer[512];
  const ssize_t length = pread(fd, buffer, sizeof buffer, 0);
  std::string text = length > 0 ? std::string(buffer, static_cast<size_t>(length)) : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
  return text;
}

// Returns what the holder recorded in the lock file open at fd.
std::string HolderRecord(int fd) {
  const std::string text = RawRecord(fd);
  return text.empty() ? "another process" : text;
}

// Returns whether path still names the file open at fd: a holder that removes its lock file on
// release may have done so between our open and our lock.
bool StillAtPath(int fd, const std::string& path) {
  struct stat opened {};
  struct stat named {};
  if (fstat(fd, &opened) != 0 || stat(path.c_str(), &named) != 0) return false;
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

int OpenLockFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  // A lock file left by another user (after a crash) can still be locked read-only; the record
  // then stays as it is.
  if (fd < 0 && errno == EACCES) {
    const int error = errno;
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) errno = error;
  }
  return fd;
}

}  // namespace

FileLock::~FileLock() { Unlock(); }

LockOutcome FileLock::TryLock(const std::string& path, const std::string& description,
                              std::string* holderText) {
  return Take(path, description, false, nullptr, holderText);
}

LockOutcome FileLock::Lock(const std::string& path, const std::string& description,
                           const LockWaitNotice& onWait, std::string* failure) {
  return Take(path, description, true, onWait, failure);
}

LockOutcome FileLock::Take(const std::string& path, const std::string& description, bool wait,
                           const LockWaitNotice& onWait, std::string* text) {
  Unlock();
  bool told = false;
  for (;;) {
    // flock locks belong to the open file description: a second open of the same file, in this
    // process or another, conflicts, and the lock ends when the last descriptor closes, which
    // close-on-exec keeps inside this process.
    const int fd = OpenLockFile(path);
    if (fd < 0) {
      if (text != nullptr) *text = std::strerror(errno);
      return LockOutcome::kFailed;
    }
    int locked = 0;
    do {
      locked = flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0 && errno == EWOULDBLOCK && wait) {
      // A holder writes its record just after it has the lock: give it a moment, so the notice
      // names the other run instead of "another process" (unless the lock comes free meanwhile).
      std::string holder = RawRecord(fd);
      for (int tries = 0; holder.empty() && tries < 50; ++tries) {
        const timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
          locked = 0;
          break;
        }
        holder = RawRecord(fd);
      }
      if (locked != 0) {
        if (!told && onWait) onWait(holder.empty() ? "another process" : holder);
        told = true;
        do {
          locked = flock(fd, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
      }
    }
    if (locked != 0) {
      const int error = errno;
      if (error != EWOULDBLOCK) {
        if (text != nullptr) *text = std::strerror(error);
        close(fd);
        return LockOutcome::kFailed;
      }
      if (text != nullptr) *text = HolderRecord(fd);
      close(fd);
      return LockOutcome::kHeld;
    }
    if (!StillAtPath(fd, path)) {
      // The holder removed the file we waited on; the lock that counts is the one of the file at
      // the path now.
      close(fd);
      continue;
    }
    const std::string record = "pid " + std::to_string(getpid()) + ": " + description + "\n";
    // The record only informs; a failure to write it does not take the lock away.
    if (ftruncate(fd, 0) == 0) {
      const ssize_t written = pwrite(fd, record.data(), record.size(), 0);
      (void)written;
    }
    descriptor_ = fd;
    path_ = path;
    if (afterUse_ == LockFileAfterUse::kRemove) cleanup_ = AddCleanupDelete(path);
    return LockOutcome::kLocked;
  }
}

void FileLock::Unlock() {
  if (descriptor_ < 0) return;
  CancelCleanup(cleanup_);
  cleanup_ = -1;
  if (afterUse_ == LockFileAfterUse::kRemove) {
    // Removed while still locked: a waiter wakes on the removed file, sees that the path no
    // longer names it and starts over.
    if (StillAtPath(descriptor_, path_)) unlink(path_.c_str());
  } else {
    // Empty first, so the file never names a holder that has let go.
    const int emptied = ftruncate(descriptor_, 0);
    (void)emptied;
  }
  close(descriptor_);
  descriptor_ = -1;
  path_.clear();
}

std::string CanonicalLockPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  char* resolved = realpath(folder.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string result = resolved;
  std::free(resolved);
  if (result.empty() || result.back() != '/') result += '/';
  return result + name;
}

}  // namespace platform
