#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/file_identity.h"

namespace platform {

namespace {

int64_t Nanoseconds(const struct timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

}  // namespace

int64_t FileTimeNowNs() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now);
}

namespace {

bool IdentityOfStatus(const struct stat& status, FileIdentity* identity, std::string* reason) {
  if (!S_ISREG(status.st_mode)) {
    *reason = "not a regular file";
    return false;
  }
  identity->device = static_cast<uint64_t>(status.st_dev);
  identity->inode = static_cast<uint64_t>(status.st_ino);
  identity->size = static_cast<uint64_t>(status.st_size);
  identity->modifiedNs = Nanoseconds(status.st_mtim);
  // The change time cannot be set back by the user (touch -r, cp -p set only the modification
  // time), so a file rewritten with its old size and time still shows.
  identity->changedNs = Nanoseconds(status.st_ctim);
  return true;
}

}  // namespace

bool ReadFileIdentity(const std::string& path, FileIdentity* identity, std::string* reason) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    *reason = std::strerror(errno);
    return false;
  }
  return IdentityOfStatus(status, identity, reason);
}

bool ReadOpenFileIdentity(std::FILE* file, FileIdentity* identity, std::string* reason) {
  struct stat status {};
  if (::fstat(::fileno(file), &status) != 0) {
    *reason = std::strerror(errno);
    return false;
  }
  return IdentityOfStatus(status, identity, reason);
}

std::string WhyFolderIsUntrusted(const std::string& path) {
  struct stat status {};
  // lstat: a link at the name would hand the harness whatever folder its maker chose.
  if (::lstat(path.c_str(), &status) != 0) return std::strerror(errno);
  if (S_ISLNK(status.st_mode)) return "it is a symbolic link";
  if (!S_ISDIR(status.st_mode)) return "it is not a folder";
  const uid_t user = ::geteuid();
  if (status.st_uid != user) {
    return "it is owned by user " + std::to_string(status.st_uid) + ", not by you (user " +
           std::to_string(user) + ")";
  }
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    return std::string("others may write to it (mode ") + mode + ")";
  }
  return "";
}

bool MakeOwnFolder(const std::string& path, std::string* reason) {
  if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
  *reason = std::strerror(errno);
  return false;
}

}  // namespace platform
