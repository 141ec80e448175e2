// Private folders on POSIX: mkdtemp under a name that says which process made it (its id, its
// start time, its pid and time namespaces and the boot it runs in, read from /proc), so that a
// later run can tell a folder whose maker is gone from one whose maker lives, and remove only the
// first.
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
#include "platform/private_folder.h"
#include "platform/termination.h"

namespace platform {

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

bool AllOf(const std::string& text, const char* characters) {
  return !text.empty() && text.find_first_not_of(characters) == std::string::npos;
}

// The start time of process pid in clock ticks since boot (field 22 of /proc/PID/stat, counted
// after the command name, which may hold blanks and parentheses); empty when unknown.
std::string StartTicks(const std::string& pid) {
  const std::string stat = ProcLine("/proc/" + pid + "/stat");
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return "";
  size_t at = name_end + 2;  // field 3, the state
  for (int field = 3; field < 22 && at < stat.size(); ++field) {
    at = stat.find(' ', at);
    if (at == std::string::npos) return "";
    ++at;
  }
  const std::string ticks = stat.substr(at, stat.find(' ', at) - at);
  return AllOf(ticks, "0123456789") ? ticks : "";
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
  return AllOf(inode, "0123456789") ? inode : "";
}

// The boot this runs in, as 32 hex digits; a start time is counted from it.
std::string BootId() {
  std::string id;
  for (char c : ProcLine("/proc/sys/kernel/random/boot_id")) {
    if (c != '-') id += c;
  }
  return id.size() == 32 && AllOf(id, "0123456789abcdef") ? id : "";
}

// What names this process among every process there is and has been since boot:
// PID-STARTTICKS-PIDNAMESPACE-TIMENAMESPACE-BOOTID; empty when the system does not tell one.
std::string OwnerMark() {
  const std::string pid = std::to_string(getpid());
  const std::string ticks = StartTicks(pid), pids = NamespaceInode("pid"),
                    times = NamespaceInode("time"), boot = BootId();
  if (ticks.empty() || pids.empty() || times.empty() || boot.empty()) return "";
  return pid + "-" + ticks + "-" + pids + "-" + times + "-" + boot;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1) {
    parts.push_back(text.substr(start, at - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// Whether name is PREFIX-MARK-XXXXXX as Make makes it and its maker is provably gone: it ran in
// this boot and these pid and time namespaces (elsewhere its id and start time say nothing
// here), and no process has its id now, or the one that has it started at another time.
// Anything unsure counts as alive.
bool MakerGone(const std::string& name, const std::string& prefix, const std::string& ours) {
  if (name.compare(0, prefix.size() + 1, prefix + "-") != 0) return false;
  const std::vector<std::string> parts = Split(name.substr(prefix.size() + 1), '-');
  const std::vector<std::string> mine = Split(ours, '-');
  if (parts.size() != 6 || mine.size() != 5) return false;
  const std::string &pid = parts[0], &ticks = parts[1];
  if (!AllOf(pid, "0123456789") || pid.size() > 9 || !AllOf(ticks, "0123456789") ||
      parts[5].size() != 6 ||
      !AllOf(parts[5], "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")) {
    return false;
  }
  if (parts[2] != mine[2] || parts[3] != mine[3] || parts[4] != mine[4]) return false;
  const pid_t owner = static_cast<pid_t>(std::atol(pid.c_str()));
  if (owner <= 0) return false;
  if (kill(owner, 0) != 0 && errno == ESRCH) return true;
  const std::string now = StartTicks(pid);
  return !now.empty() && now != ticks;
}

// Removes the folder name in the folder parent, one level of files (a link is removed, never
// followed; a folder inside is kept, and so is the folder then), if it is still a real folder of
// this user's, mode 0700, as Make left it.
bool RemoveIfOurs(int parent, const std::string& name) {
  const int folder = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return false;
  struct stat info {};
  if (fstat(folder, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
      (info.st_mode & 07777) != 0700) {
    close(folder);
    return false;
  }
  const int listing = dup(folder);
  DIR* entries = listing < 0 ? nullptr : fdopendir(listing);
  if (entries == nullptr) {
    if (listing >= 0) close(listing);
    close(folder);
    return false;
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(entries)) {
    const std::string entryName = entry->d_name;
    if (entryName != "." && entryName != "..") names.push_back(entryName);
  }
  closedir(entries);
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
  return same && unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace

PrivateFolder::~PrivateFolder() { Remove(); }

bool PrivateFolder::Make(const std::string& prefix, std::string* reason) {
  if (!path_.empty()) return true;
  const std::string mark = OwnerMark();
  std::string pattern =
      TemporaryFolder() + prefix + "-" + (mark.empty() ? "" : mark + "-") + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkdtemp makes the folder with mode 0700 under a name no other process chose first.
  if (mkdtemp(name.data()) == nullptr) {
    if (reason != nullptr) *reason = std::strerror(errno);
    return false;
  }
  path_ = name.data();
  cleanup_ = AddCleanupRemoveFolder(path_);
  return true;
}

void PrivateFolder::Remove() {
  if (path_.empty()) return;
  RemoveFlatFolder(path_.c_str());
  CancelCleanup(cleanup_);
  cleanup_ = -1;
  path_.clear();
}

int RemoveStalePrivateFolders(const std::string& prefix) {
  const std::string ours = OwnerMark();
  if (ours.empty()) return 0;  // nothing here can be told apart
  std::string temporary = TemporaryFolder();
  const int parent = open(temporary.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return 0;
  const int listing = dup(parent);
  DIR* entries = listing < 0 ? nullptr : fdopendir(listing);
  if (entries == nullptr) {
    if (listing >= 0) close(listing);
    close(parent);
    return 0;
  }
  std::vector<std::string> stale;
  while (const dirent* entry = readdir(entries)) {
    if (MakerGone(entry->d_name, prefix, ours)) stale.push_back(entry->d_name);
  }
  closedir(entries);
  int removed = 0;
  for (const std::string& name : stale) {
    if (RemoveIfOurs(parent, name)) ++removed;
  }
  close(parent);
  return removed;
}

}  // namespace platform
