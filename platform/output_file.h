// Writing an output file so that nothing else is hurt: the new contents go to a fresh file beside
// the target, created exclusively (never through a symbolic link or into a file someone else holds
// open), synced, then renamed over the target in one step. A link or a hard link at the target is
// replaced, never written through, and a reader sees the old file or the new one, never a part.
#ifndef ZRHARNESS_PLATFORM_OUTPUT_FILE_H_
#define ZRHARNESS_PLATFORM_OUTPUT_FILE_H_

#include <memory>
#include <string>

namespace platform {

// Returns whether a and b both exist and are the same file or folder (the same device and
// inode, symbolic links followed): two names of one thing.
bool IsSameFileObject(const std::string& a, const std::string& b);

// Replaces the file at path with contents as described above. The new file gets the usual
// permissions of a new file (0666 less the umask). Returns false on failure, with the system's
// reason ("No space left on device", "Permission denied", "Is a directory"); the old file is
// then untouched and no temporary file is left.
bool ReplaceFileContents(const std::string& path, const std::string& contents,
                         std::string* reason = nullptr);

// The same replacement for contents too large to hold at once: Open makes the fresh file, Append
// adds to it piece by piece, Commit syncs it and renames it over the target. A replacement that
// is destroyed without a successful Commit removes its fresh file and leaves the target as it was.
// After a failed call every later call fails with the first reason.
class FileReplacement {
 public:
  FileReplacement();
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Starts replacing the file at path. Returns false with the system's reason on failure.
  bool Open(const std::string& path, std::string* reason = nullptr);
  // Adds size bytes at data to the new contents.
  bool Append(const char* data, size_t size, std::string* reason = nullptr);
  // Puts the new contents in place of the target.
  bool Commit(std::string* reason = nullptr);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform

#endif  // ZRHARNESS_PLATFORM_OUTPUT_FILE_H_
