// The table of cleanup actions platform/termination.cpp keeps, and the system calls it is
// written on (termination_posix.cpp, termination_win32.cpp): the table, its registration and
// which action does what are the same on every platform; looking at a file, removing, renaming,
// telling whether an owner is gone, and how the harness is ended from outside are not. For
// those three files only.
#ifndef ZRHARNESS_PLATFORM_TERMINATION_OS_H_
#define ZRHARNESS_PLATFORM_TERMINATION_OS_H_

#include <cstdint>

namespace platform {
namespace termination_os {

// What tells one state of a file at a path from another, as far as the system tells it: which
// file it is, its size, and when it was last written or changed. A field the system has no
// notion of stays 0, so two marks are the same exactly when every field is.
struct FileMark {
  bool exists = false;
  uint64_t device = 0;
  uint64_t file = 0;
  uint64_t size = 0;
  int64_t times[4] = {};  // in the system's own units and order
};

// Looks at the file at path, never opening it (a symbolic link counts as itself).
// Async-signal-safe.
FileMark MarkOf(const char* path);
// Deletes the file at path. Async-signal-safe.
void RemoveFile(const char* path);
// Renames from to to, replacing what is at to. Async-signal-safe.
void RenameFile(const char* from, const char* to);
// Removes the folder at path if it is empty. Async-signal-safe.
void RemoveEmptyFolder(const char* path);
// Whether owner is an id of a process that can own a folder of this process's.
bool CanOwn(int64_t owner);
// Whether the process owner, which owns a folder of this process's, is gone (or goes within a
// moment); async-signal-safe.
bool OwnerGone(int64_t owner);

// Ends every child process and carries out every registered cleanup action, as an ending from
// outside does before the harness ends. Defined in termination.cpp; async-signal-safe.
void EndChildrenAndCleanUp();

}  // namespace termination_os
}  // namespace platform

#endif  // ZRHARNESS_PLATFORM_TERMINATION_OS_H_
