#include <dirent.h>

#include <algorithm>

#include "platform/directory.h"

namespace platform {

bool ListFolder(const std::string& folder, std::vector<std::string>& names) {
  names.clear();
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  for (const dirent* entry = readdir(dir); entry != nullptr; entry = readdir(dir)) {
    names.emplace_back(entry->d_name);
  }
  closedir(dir);
  // readdir returns the file system's own order; std::string compares as unsigned bytes.
  std::sort(names.begin(), names.end());
  return true;
}

}  // namespace platform
