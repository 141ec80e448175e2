// File-system facts the harness asks of the platform: the temporary folder, whether a file
// exists, and the folder of the running executable.
#ifndef ZRHARNESS_PLATFORM_FILES_H_
#define ZRHARNESS_PLATFORM_FILES_H_

#include <string>

namespace platform {

// The path separator, for paths the harness puts together.
constexpr char kPathSeparator = '/';

// Returns the folder for temporary files: $TMPDIR when set and non-empty, else /tmp/; the result
// always ends in the path separator.
std::string TemporaryFolder();

// Returns whether something exists at path.
bool PathExists(const std::string& path);

// Returns the folder of the running executable, ending in the path separator, or "" when it
// cannot be found.
std::string ExecutableFolder();

// Deletes the file at path; returns false when it could not be deleted (for example, missing).
bool DeleteFile(const std::string& path);

}  // namespace platform

#endif  // ZRHARNESS_PLATFORM_FILES_H_
