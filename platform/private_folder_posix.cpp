// The system calls of platform/private_folder.cpp on POSIX: mkdtemp, and the maker named by its
// id, its start time, its pid and time namespaces and the boot it runs in, read from /proc.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/private_folder_os.h"

namespace platform {
namespace private_folder_os {

namespace {

// The first line of a small file of /proc; empty when it cannot be read.
std::string ProcLine(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "re");
  if (file == nullptr) return "";
  char buffer[1024];
  const size_t got = std::fread(buffer, 1, sizeof buffer - 1, file);
  std::fclose(file);
  std::string text(buffer, got);
  const size_t end = text.find('\n');
  return end == std::string::npos ? text : text.substr(0, end);
}

bool Digits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The start time of process pid in clock ticks since boot (field 22 of /proc/PID/stat, counted
// after the command name, which may hold blanks and parentheses); empty when unknown.
std::string StartTicks(const std::string& pid) {
  const std::string stat = ProcLine("/proc/" + pid + "/stat");
  const size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos) return "";
  size_t at = nameEnd + 2;  // field 3, the state
  for (int field = 3; field < 22 && at < stat.size(); ++field) {
    at = stat.find(' ', at);
    if (at == std::string::npos) return "";
    ++at;
  }
  const std::string ticks = stat.substr(at, stat.find(' ', at) - at);
  return Digits(ticks) ? ticks : "";
}

// The inode of this process's namespace of the kind ("pid:[4026531836]"). Pid numbers belong to
// a pid namespace; a start time as /proc shows it moves with the reader's time namespace, which a
// kernel before 5.6 does not have ("0" then: every process shares the one time).
std::string NamespaceInode(const char* kind) {
  char link[64] = {};
  const std::string path = std::string("/proc/self/ns/") + kind;
  const ssize_t length = readlink(path.c_str(), link, sizeof link - 1);
  const int error = errno;
  if (length <= 0) return std::string(kind) == "time" && error == ENOENT ? "0" : "";
  const std::string text(link, static_cast<size_t>(length));
  const size_t open = text.find('['), close = text.find(']');
  if (open == std::string::npos || close == std::string::npos || close < open) return "";
  const std::string inode = text.substr(open + 1, close - open - 1);
  return Digits(inode) ? inode : "";
}

// The boot this runs in, as 32 hex digits; a start time is counted from it.
std::string BootId() {
  std::string id;
  for (char c : ProcLine("/proc/sys/kernel/random/boot_id")) {
    if (c != '-') id += c;
  }
  return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos ? id : "";
}

}  // namespace

std::vector<std::string> MakerFields() {
  const std::string pid = std::to_string(getpid());
  std::vector<std::string> fields = {pid, StartTicks(pid), NamespaceInode("pid"),
                                     NamespaceInode("time"), BootId()};
  for (const std::string& field : fields) {
    if (field.empty()) return {};
  }
  return fields;
}

bool MakeUnique(const std::string& base, std::string* path, std::string* reason) {
  std::string pattern = base + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkdtemp makes the folder with mode 0700 under a name no other process chose first.
  if (mkdtemp(name.data()) == nullptr) {
    if (reason != nullptr) *reason = std::strerror(errno);
    return false;
  }
  *path = name.data();
  return true;
}

std::vector<std::string> TemporaryNames(const std::string& start) {
  std::vector<std::string> names;
  DIR* entries = opendir(TemporaryFolder().c_str());
  if (entries == nullptr) return names;
  while (const dirent* entry = readdir(entries)) {
    if (std::strncmp(entry->d_name, start.c_str(), start.size()) == 0) {
      names.push_back(entry->d_name);
    }
  }
  closedir(entries);
  return names;
}

bool ProcessGone(const std::string& pid, const std::string& start) {
  if (!Digits(pid) || pid.size() > 9 || !Digits(start)) return false;
  const pid_t owner = static_cast<pid_t>(std::atol(pid.c_str()));
  if (owner <= 0) return false;
  if (kill(owner, 0) != 0 && errno == ESRCH) return true;
  const std::string now = StartTicks(pid);
  return !now.empty() && now != start;
}

bool RemoveIfOurs(const std::string& name) {
  const int parent = open(TemporaryFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return false;
  const int folder = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info {};
  if (folder < 0 || fstat(folder, &info) != 0 || !S_ISDIR(info.st_mode) ||
      info.st_uid != geteuid() || (info.st_mode & 07777) != 0700) {
    if (folder >= 0) close(folder);
    close(parent);
    return false;
  }
  const int listing = dup(folder);
  DIR* entries = listing < 0 ? nullptr : fdopendir(listing);
  std::vector<std::string> names;
  if (entries == nullptr && listing >= 0) close(listing);
  while (entries != nullptr) {
    const dirent* entry = readdir(entries);
    if (entry == nullptr) break;
    const std::string entryName = entry->d_name;
    if (entryName != "." && entryName != "..") names.push_back(entryName);
  }
  if (entries != nullptr) closedir(entries);
  for (const std::string& entryName : names) {
    struct stat entryInfo {};
    if (fstatat(folder, entryName.c_str(), &entryInfo, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(entryInfo.st_mode)) continue;
    unlinkat(folder, entryName.c_str(), 0);
  }
  // Still the folder looked at, not one put at its name meanwhile.
  struct stat again {};
  const bool same = fstatat(parent, name.c_str(), &again, AT_SYMLINK_NOFOLLOW) == 0 &&
                    again.st_dev == info.st_dev && again.st_ino == info.st_ino;
  close(folder);
  const bool gone = same && unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
  close(parent);
  return gone;
}

}  // namespace private_folder_os
}  // namespace platform
