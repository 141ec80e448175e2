// Folder listing for the harness: the names of the entries of one folder, as a directory search
// with the pattern "*.*" returns them. Entries are not told apart by kind, and "." and ".." are
// part of the list, so the caller decides what to skip. The names are sorted by byte order, so a
// batch runs its files in the same order on every file system.
#ifndef ZRHARNESS_PLATFORM_DIRECTORY_H_
#define ZRHARNESS_PLATFORM_DIRECTORY_H_

#include <string>
#include <vector>

namespace platform {

// Replaces names with the names (without folder) of every entry of folder, sorted by byte order.
// Returns false, leaving names empty, when the folder cannot be searched (missing, not a folder,
// no permission).
bool ListFolder(const std::string& folder, std::vector<std::string>& names);

}  // namespace platform

#endif  // ZRHARNESS_PLATFORM_DIRECTORY_H_
