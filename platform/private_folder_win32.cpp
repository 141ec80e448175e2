#include <windows.h>

#include <string>

#include "platform/files.h"
#include "platform/private_folder.h"
#include "platform/termination.h"
#include "platform/win32_support.h"

namespace platform {

PrivateFolder::~PrivateFolder() { Remove(); }

bool PrivateFolder::Make(const std::string& prefix, std::string* reason) {
  if (!path_.empty()) return true;
  // The temporary folder is the user's own on Windows; a name made of the process id and the
  // high-resolution counter, created only if nobody made it first.
  const std::string base = TemporaryFolder() + prefix + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    const std::string name = base + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(counter.QuadPart % 1000000007LL) + "-" +
                             std::to_string(attempt);
    if (CreateDirectoryW(win32::Widen(name).c_str(), nullptr)) {
      path_ = name;
      cleanup_ = AddCleanupRemoveFolder(path_);
      return true;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS) {
      if (reason != nullptr) *reason = win32::ErrorText(error);
      return false;
    }
  }
  if (reason != nullptr) *reason = "no free name for a private folder";
  return false;
}

void PrivateFolder::Remove() {
  if (path_.empty()) return;
  RemoveFlatFolder(path_.c_str());
  CancelCleanup(cleanup_);
  cleanup_ = -1;
  path_.clear();
}

// Not yet on Windows: the folder's name gives the maker's id but not its start time, so a folder
// whose maker is gone cannot be told from one whose id was taken by a new process.
int RemoveStalePrivateFolders(const std::string&) { return 0; }

}  // namespace platform
