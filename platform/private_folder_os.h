// The system calls platform/private_folder.cpp is written on (private_folder_posix.cpp,
// private_folder_win32.cpp): how a folder is made under a name nobody chose first, which fields
// name this process among all there are and have been, whether the process a folder's name gives
// is gone, and removing a folder only when it is still the user's own real folder. The name's
// layout, the choice of what is stale and the folder's life are the same on every platform. For
// those three files only.
#ifndef ZRHARNESS_PLATFORM_PRIVATE_FOLDER_OS_H_
#define ZRHARNESS_PLATFORM_PRIVATE_FOLDER_OS_H_

#include <string>
#include <vector>

namespace platform {
namespace private_folder_os {

// The fields, each of digits or small hex letters, that name this process among every process
// there is and has been where its folders can be seen: its id first, then its start time, then
// what those two are counted in (on Linux the pid and time namespaces and the boot; none on
// Windows, where both are the system's own). Empty when the system does not tell them all.
std::vector<std::string> MakerFields();

// Makes a folder at base followed by a part of the system's choice (letters, digits and _, no
// -, and on Windows never digits alone), which nobody else made first, that only this user may
// enter; sets path. False with the system's reason when it cannot.
bool MakeUnique(const std::string& base, std::string* path, std::string* reason);

// The names in the temporary folder that begin with start.
std::vector<std::string> TemporaryNames(const std::string& start);

// Whether the process with the id pid is provably not the one that started at start (fields of
// MakerFields, counted where this process counts them): no process has the id, or the one that
// has it started at another time or has ended. False when unsure.
bool ProcessGone(const std::string& pid, const std::string& start);

// Removes the folder name of the temporary folder with its files (one level: a folder inside is
// kept, and then so is the folder; a link is removed, never followed), if it is a real folder (no
// link) of this user's that no one else may enter. Returns whether it is gone.
bool RemoveIfOurs(const std::string& name);

}  // namespace private_folder_os
}  // namespace platform

#endif  // ZRHARNESS_PLATFORM_PRIVATE_FOLDER_OS_H_
