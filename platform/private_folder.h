// A folder of this run's own under the temporary folder: made by mkdtemp under a name nobody can
// guess, mode 0700 and owned by this user, so no other user can plant, replace or read a file in
// it. Files in it may therefore be created and reopened by name, which a shared temporary folder
// never allows (another user could put a link or a forged file at a name known in advance). The
// folder and its files (one level) are removed when the owner ends it, and by the termination
// handlers (termination.h) should the harness be ended by a signal first.
//
// A process killed outright (SIGKILL) runs no handler, and its folder stays. So that a later run
// can remove it, the folder's name says which process made it: its id and start time, and (on
// Linux) the pid and time namespaces and the boot they are counted in. RemoveStalePrivateFolders
// removes a folder only when that process is provably gone; a folder of a run that lives is
// never touched.
#ifndef ZRHARNESS_PLATFORM_PRIVATE_FOLDER_H_
#define ZRHARNESS_PLATFORM_PRIVATE_FOLDER_H_

#include <string>

namespace platform {

class PrivateFolder {
 public:
  PrivateFolder() = default;
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  // Makes TEMP/PREFIX-MAKER-XXXXXX (TemporaryFolder(); MAKER as above, left out where the
  // system does not tell it); false with the system's reason when it cannot.
  // A folder made already is kept.
  bool Make(const std::string& prefix, std::string* reason);
  // The folder's path without a trailing separator; empty before Make.
  const std::string& path() const { return path_; }
  // Removes the folder and its files now.
  void Remove();

 private:
  std::string path_;
  int cleanup_ = -1;
};

// Removes the folders under the temporary folder that PrivateFolder::Make(prefix) made for a
// process that is provably gone (none has its id now, or the one that has it started at another
// time; a folder made in another boot, pid or time namespace, or where that cannot be told,
// stays), with their files (one level), if they are still real folders of this user's, mode
// 0700, as Make made them: a link is never followed, a name of any other form never touched.
// Returns how many it removed.
int RemoveStalePrivateFolders(const std::string& prefix);

}  // namespace platform

#endif  // ZRHARNESS_PLATFORM_PRIVATE_FOLDER_H_
