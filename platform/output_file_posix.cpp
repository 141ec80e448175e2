/*
 * Replaces a file by way of a temporary one that Open creates, Append fills and Commit renames.
 * The calls share one State: its descriptor is open only from a successful Open until Commit or a
 * failed write, and Append and Commit report the stored failure when they find it closed. Whatever
 * was not committed is removed by the destructor.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/output_file.h"

namespace platform {

namespace {

bool Fail(std::string* reason, int error) {
  if (reason != nullptr) *reason = std::strerror(error);
  return false;
}

// Creates a new file beside path with a name no one else uses, exclusively and without following
// a link. Returns the descriptor, or -1 with errno set.
int CreateBeside(const std::string& path, std::string& made) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Same folder as the target, because rename cannot cross file systems. For "/out/a.csv" in
    // process 42 the first try is "/out/.a.csv.42.0.tmp".
    made = folder + "." + name + "." + std::to_string(getpid()) + "." + std::to_string(attempt) +
           ".tmp";
    const int fd =
        open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

bool IsSameFileObject(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

struct FileReplacement::State {
  std::string path, made, failure;
  int fd = -1;
  bool committed = false;
};

FileReplacement::FileReplacement() : state_(new State) {}

FileReplacement::~FileReplacement() {
  if (state_->fd >= 0) close(state_->fd);
  if (!state_->made.empty() && !state_->committed) unlink(state_->made.c_str());
}

bool FileReplacement::Open(const std::string& path, std::string* reason) {
  State& s = *state_;
  // One object serves one target: path stays set even after Commit, so another Open is refused.
  if (!s.failure.empty() || !s.path.empty()) {
    if (s.failure.empty()) s.failure = std::strerror(EBUSY);
    if (reason != nullptr) *reason = s.failure;
    return false;
  }
  s.path = path;
  struct stat target {};
  int error = 0;
  // Refused before anything is written; otherwise only the rename at the end would fail.
  if (stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
    error = EISDIR;
  } else {
    s.fd = CreateBeside(path, s.made);
    if (s.fd < 0) {
      error = errno;
      // The last name tried may be someone else's file, which the destructor would otherwise
      // unlink.
      s.made.clear();
    }
  }
  if (error == 0) return true;
  s.failure = std::strerror(error);
  return Fail(reason, error);
}

bool FileReplacement::Append(const char* data, size_t size, std::string* reason) {
  State& s = *state_;
  if (s.fd < 0) {
    if (s.failure.empty()) s.failure = std::strerror(EBADF);
    if (reason != nullptr) *reason = s.failure;
    return false;
  }
  size_t done = 0;
  // write may take only part: if 4 of 10 bytes go out, the next round sends 6 from offset 4.
  while (done < size) {
    const ssize_t wrote = write(s.fd, data + done, size - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      s.failure = std::strerror(error);
      close(s.fd);
      // Without a descriptor Commit fails, so partial contents never reach the target.
      s.fd = -1;
      return Fail(reason, error);
    }
    done += static_cast<size_t>(wrote);
  }
  return true;
}

bool FileReplacement::Commit(std::string* reason) {
  State& s = *state_;
  if (s.fd < 0) {
    if (s.failure.empty()) s.failure = std::strerror(EBADF);
    if (reason != nullptr) *reason = s.failure;
    return false;
  }
  // Synced before the rename, so that a crash cannot leave the target's name on data not yet on
  // disk. close runs even after a failed sync, and the earlier error is the one reported.
  const bool synced = fsync(s.fd) == 0;
  int error = synced ? 0 : errno;
  if (close(s.fd) != 0 && error == 0) error = errno;
  s.fd = -1;
  if (error == 0 && rename(s.made.c_str(), s.path.c_str()) != 0) error = errno;
  if (error != 0) {
    s.failure = std::strerror(error);
    return Fail(reason, error);
  }
  s.committed = true;
  return true;
}

bool ReplaceFileContents(const std::string& path, const std::string& contents,
                         std::string* reason) {
  FileReplacement replacement;
  return replacement.Open(path, reason) &&
         replacement.Append(contents.data(), contents.size(), reason) && replacement.Commit(reason);
}

}  // namespace platform
