#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/memory.h"

namespace platform {

namespace {

// Every file read here is a kernel file of a few lines; a bound keeps a made-up or damaged one
// from holding the batch.
constexpr size_t kMaxLines = 10000;

uint64_t MemAvailable(const std::string& root) {
  std::ifstream info(root + "/proc/meminfo");
  std::string line;
  for (size_t n = 0; n < kMaxLines && std::getline(info, line); ++n) {
    unsigned long long kb = 0;
    if (std::sscanf(line.c_str(), "MemAvailable: %llu kB", &kb) == 1) {
      return static_cast<uint64_t>(kb) * 1024;
    }
  }
  return 0;
}

// Reads a whole decimal number from a control file; false for "max", empty or other text.
bool ReadNumber(const std::string& path, uint64_t& value) {
  std::ifstream in(path);
  std::string text;
  if (!(in >> text) || text.empty() || text.size() > 20) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

// One control group hierarchy that holds memory: where it is mounted, the part of the tree the
// mount shows (its root) and the harness's group in it.
struct Hierarchy {
  bool v2 = false;
  std::string mountPoint, mountRoot, group;
};

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream words(line);
  std::string word;
  while (fields.size() < 64 && words >> word) fields.push_back(word);
  return fields;
}

bool HasWord(const std::string& list, const std::string& word) {
  std::istringstream items(list);
  std::string item;
  while (std::getline(items, item, ',')) {
    if (item == word) return true;
  }
  return false;
}

// The memory hierarchies of this process: the v2 one (the line "0::PATH" of /proc/self/cgroup)
// and a v1 one with the memory controller ("N:...memory...:PATH"), each with its mount from
// /proc/self/mountinfo; /sys/fs/cgroup (v2) or /sys/fs/cgroup/memory (v1) where that does not say.
std::vector<Hierarchy> Hierarchies(const std::string& root) {
  std::vector<Hierarchy> found;
  std::ifstream groups(root + "/proc/self/cgroup");
  std::string line;
  for (size_t n = 0; n < kMaxLines && std::getline(groups, line); ++n) {
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    Hierarchy h;
    h.group = line.substr(second + 1);
    const std::string controllers = line.substr(first + 1, second - first - 1);
    if (line.compare(0, first, "0") == 0 && controllers.empty()) {
      h.v2 = true;
    } else if (!HasWord(controllers, "memory")) {
      continue;
    }
    h.mountPoint = h.v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/memory";
    h.mountRoot = "/";
    found.push_back(h);
  }
  std::ifstream mounts(root + "/proc/self/mountinfo");
  for (size_t n = 0; n < kMaxLines && std::getline(mounts, line); ++n) {
    // ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPEROPTIONS
    const std::vector<std::string> f = Fields(line);
    const auto dash = std::find(f.begin(), f.end(), "-");
    if (f.size() < 5 || dash == f.end() || f.end() - dash < 2) continue;
    const std::string& type = *(dash + 1);
    const std::string options = f.end() - dash >= 4 ? *(dash + 3) : "";
    for (Hierarchy& h : found) {
      if ((h.v2 && type == "cgroup2") ||
          (!h.v2 && type == "cgroup" && HasWord(options, "memory"))) {
        h.mountRoot = f[3];
        h.mountPoint = f[4];
      }
    }
  }
  return found;
}

// What the groups from the harness's up to the top of the hierarchy still allow, the least of
// them; UINT64_MAX when none has a limit. A group the mount does not show (outside its root) is
// looked for at the mount itself, as a container sees only its own part of the tree.
uint64_t GroupAllowance(const std::string& root, const Hierarchy& h) {
  std::string relative = h.group;
  const std::string& top = h.mountRoot;
  if (top != "/" && relative.compare(0, top.size(), top) == 0 &&
      (relative.size() == top.size() || relative[top.size()] == '/')) {
    relative = relative.substr(top.size());
  } else if (top != "/") {
    relative = "";
  }
  const char* limitFile = h.v2 ? "/memory.max" : "/memory.limit_in_bytes";
  const char* usageFile = h.v2 ? "/memory.current" : "/memory.usage_in_bytes";
  uint64_t least = UINT64_MAX;
  for (int depth = 0; depth < 256; ++depth) {
    while (!relative.empty() && relative.back() == '/') relative.pop_back();
    const std::string folder = root + h.mountPoint + relative;
    uint64_t limit = 0, usage = 0;
    // v1 writes "no limit" as a number near 2^63; v2 as "max", which ReadNumber refuses.
    if (ReadNumber(folder + limitFile, limit) && limit < (UINT64_C(1) << 62) &&
        ReadNumber(folder + usageFile, usage)) {
      least = std::min(least, limit > usage ? limit - usage : 0);
    }
    if (relative.empty()) break;
    relative = relative.substr(0, relative.rfind('/'));
  }
  return least;
}

}  // namespace

uint64_t AvailableMemoryBytesUnder(const std::string& root) {
  uint64_t available = MemAvailable(root);
  for (const Hierarchy& h : Hierarchies(root)) {
    const uint64_t allowed = GroupAllowance(root, h);
    if (allowed == UINT64_MAX) continue;
    // A group with nothing left still says something: one byte, so the batch runs one row at a
    // time rather than taking it for "not known".
    const uint64_t said = std::max<uint64_t>(allowed, 1);
    available = available == 0 ? said : std::min(available, said);
  }
  return available;
}

uint64_t AvailableMemoryBytes() { return AvailableMemoryBytesUnder(""); }

}  // namespace platform
