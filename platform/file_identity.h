// What identifies a file's content without reading it, and whether a folder can be trusted with
// what the harness keeps between runs.
//
// A file's identity (device, file number, size, modification and change times) is what the
// result cache's stamp memo keys a content hash by: a file written in place, replaced by another
// or copied over changes at least one of them, so an unchanged identity means the bytes hashed
// before are still the bytes there. The trust check is for a folder whose files later runs
// believe (the result cache): only the running user may have put them there.
#ifndef ZRHARNESS_PLATFORM_FILE_IDENTITY_H_
#define ZRHARNESS_PLATFORM_FILE_IDENTITY_H_

#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

struct FileIdentity {
  uint64_t device = 0;  // the file system (Windows: the volume's serial number)
  uint64_t inode = 0;   // the file on it (Windows: the file index)
  uint64_t size = 0;
  int64_t modifiedNs = 0;  // last write of the content
  int64_t changedNs = 0;   // last change of the content or the file's attributes (Windows: the
                           // last write again)
};

inline bool operator==(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modifiedNs == b.modifiedNs && a.changedNs == b.changedNs;
}
inline bool operator!=(const FileIdentity& a, const FileIdentity& b) { return !(a == b); }

// Returns the current time on the clock the identity's times are read on (nanoseconds; on
// Windows 100-nanosecond ticks since 1601 times 100, as the identity's times).
int64_t FileTimeNowNs();

// Puts the identity of the regular file at path (symbolic links followed) into *identity; false,
// with the reason, when it cannot be examined or is no regular file.
bool ReadFileIdentity(const std::string& path, FileIdentity* identity, std::string* reason);

// Puts the identity of the open file into *identity; false, with the reason, when it cannot be
// examined or is no regular file. With ReadFileIdentity of a path it tells whether the path still
// names the file this process holds (the same device and file number).
bool ReadOpenFileIdentity(std::FILE* file, FileIdentity* identity, std::string* reason);

// Returns "" when the folder at path is fit to hold what this user's later runs believe: a real
// folder (no symbolic link or junction at the name), owned by the user running the harness, and
// writable by no one else. Otherwise returns why not, e.g. "it is a symbolic link", "it is owned
// by user 1001, not by you (user 1000)", "others may write to it (mode 0777)".
std::string WhyFolderIsUntrusted(const std::string& path);

// Creates the folder at path readable, writable and searchable by its owner only, unless
// something is at the name already (which is left as it is: WhyFolderIsUntrusted judges it).
// Returns false, with the reason, when nothing could be created and nothing is there.
bool MakeOwnFolder(const std::string& path, std::string* reason);

}  // namespace platform

#endif  // ZRHARNESS_PLATFORM_FILE_IDENTITY_H_
