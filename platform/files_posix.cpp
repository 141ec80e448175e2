#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/files.h"

namespace platform {

namespace {

void SetReason(std::string* reason, const std::string& text) {
  if (reason != nullptr) *reason = text;
}

void SetErrnoReason(std::string* reason, int error) {
  if (reason != nullptr) *reason = std::strerror(error);
}

FileKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISFIFO(mode)) return FileKind::kFifo;
  if (S_ISCHR(mode)) return FileKind::kCharDevice;
  if (S_ISBLK(mode)) return FileKind::kBlockDevice;
  if (S_ISSOCK(mode)) return FileKind::kSocket;
  return FileKind::kOther;
}

std::string NotRegularReason(FileKind kind) {
  if (kind == FileKind::kDirectory) return "is a directory";
  return std::string("is not a regular file (") + FileKindName(kind) + ")";
}

}  // namespace

std::string TemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = (tmp != nullptr && tmp[0] != '\0') ? tmp : "/tmp/";
  if (folder.back() != kPathSeparator) folder += kPathSeparator;
  return folder;
}

bool PathExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

std::string SelfExecutablePath() {
  std::vector<char> buffer(4096);
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return "";
  return std::string(buffer.data(), static_cast<size_t>(length));
}

std::string ExecutableFolder() {
  const std::string path = SelfExecutablePath();
  const size_t slash = path.rfind(kPathSeparator);
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

bool DeleteFile(const std::string& path, std::string* reason) {
  if (std::remove(path.c_str()) == 0) return true;
  SetErrnoReason(reason, errno);
  return false;
}

FileKind GetFileKind(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return FileKind::kMissing;
  return KindOfMode(info.st_mode);
}

std::FILE* OpenFile(const std::string& path, const char* mode, std::string* reason) {
  // glibc's fopen takes 'e' for O_CLOEXEC; the flag is set atomically at open, so a child
  // started by another thread in between cannot inherit the descriptor either.
  std::string fullMode = mode;
  if (fullMode.find('e') == std::string::npos) fullMode += 'e';
  std::FILE* file = std::fopen(path.c_str(), fullMode.c_str());
  if (file == nullptr) SetErrnoReason(reason, errno);
  return file;
}

std::FILE* OpenAnonymousTemporaryFile(std::string* reason) {
  const std::string folder = TemporaryFolder();
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // No O_TMPFILE on this file system: a fresh name, created exclusively and removed at once.
    std::string name = folder + "zrharness-XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    fd = mkostemp(buffer.data(), O_CLOEXEC);
    if (fd >= 0) unlink(buffer.data());
  }
  if (fd < 0) {
    SetErrnoReason(reason, errno);
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "w+b");
  if (file == nullptr) {
    SetErrnoReason(reason, errno);
    close(fd);
  }
  return file;
}

std::FILE* OpenSecondHandle(std::FILE* file, std::string* reason) {
  // Linux's /proc/self/fd/N leads to the open file itself, not to a name in its folder.
  const std::string link = "/proc/self/fd/" + std::to_string(fileno(file));
  const int fd = open(link.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    SetErrnoReason(reason, errno);
    return nullptr;
  }
  std::FILE* second = fdopen(fd, "rb");
  if (second == nullptr) {
    SetErrnoReason(reason, errno);
    close(fd);
  }
  return second;
}

std::FILE* OpenRegularFileForReading(const std::string& path, std::string* reason) {
  // Look before opening, so a device with side effects on open is never opened at all; then
  // check the opened descriptor again, since the path may have been replaced in between.
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    const int error = errno;
    if (error == ENOENT) {
      SetReason(reason, "does not exist");
    } else {
      SetErrnoReason(reason, error);
    }
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    SetReason(reason, NotRegularReason(KindOfMode(info.st_mode)));
    return nullptr;
  }
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer forever.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    SetErrnoReason(reason, errno);
    return nullptr;
  }
  if (fstat(fd, &info) != 0) {
    SetErrnoReason(reason, errno);
    close(fd);
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    SetReason(reason, NotRegularReason(KindOfMode(info.st_mode)));
    close(fd);
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    SetErrnoReason(reason, errno);
    close(fd);
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    SetErrnoReason(reason, errno);
    close(fd);
  }
  return file;
}

std::FILE* CreateFreshFile(const std::string& path, std::string* reason) {
  // unlink removes a link itself, never its target; a folder at the name is reported as such
  // rather than as the creation's "File exists".
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    SetErrnoReason(reason, errno);
    return nullptr;
  }
  const int fd =
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    SetErrnoReason(reason, errno);
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    SetErrnoReason(reason, errno);
    close(fd);
  }
  return file;
}

bool RenameFile(const std::string& from, const std::string& to, std::string* reason) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  SetErrnoReason(reason, errno);
  return false;
}

std::string StandardInputPath() { return "/dev/stdin"; }

std::FILE* CreateFreshTextFile(const std::string& path, std::string* reason) {
  // A text file here is the bytes as written.
  return CreateFreshFile(path, reason);
}

bool SyncFile(std::FILE* file, std::string* reason) {
  if (std::fflush(file) != 0) {
    SetErrnoReason(reason, errno);
    return false;
  }
  if (fsync(fileno(file)) != 0) {
    SetErrnoReason(reason, errno);
    return false;
  }
  return true;
}

bool IsSoleRegularFile(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1;
}

}  // namespace platform
