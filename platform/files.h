// File-system services: the temporary folder, what kind of thing lies at a path, opening files so
// that no child process inherits them, and the steps of replacing a file safely (flush to disk,
// rename over the old one).
//
// Every std::FILE* returned here belongs to the caller, who closes it with std::fclose. Functions
// that can fail return false or nullptr and, when given a reason pointer, put there why, as the
// system words it ("Permission denied") or as this layer words it ("is a directory").
#ifndef ZRHARNESS_PLATFORM_FILES_H_
#define ZRHARNESS_PLATFORM_FILES_H_

#include <cstdio>
#include <string>

namespace platform {

// The path separator, for paths the harness puts together.
constexpr char kPathSeparator = '/';

// Returns the folder for temporary files: $TMPDIR when set and non-empty, else /tmp/; the result
// always ends in the path separator.
std::string TemporaryFolder();

// Returns whether something exists at path.
bool PathExists(const std::string& path);

// Returns the full path of the running executable, or "" when it cannot be found.
std::string SelfExecutablePath();

// Returns the folder of the running executable, ending in the path separator, or "" when it
// cannot be found.
std::string ExecutableFolder();

// Deletes the file at path; returns false when it could not be deleted (for example, missing),
// with the reason ("No such file or directory", "Operation not permitted", "Is a directory").
bool DeleteFile(const std::string& path, std::string* reason = nullptr);

// Returns whether path names a regular file reached by no symbolic link and known by no other
// name (one hard link): removing it and creating a new file there changes nothing anyone else
// can see but the file itself.
bool IsSoleRegularFile(const std::string& path);

// What lies at a path, symbolic links followed.
enum class FileKind {
  kMissing,  // nothing (also a dangling link, or a path that cannot be examined)
  kRegular,
  kDirectory,
  kFifo,
  kCharDevice,
  kBlockDevice,
  kSocket,
  kOther,
};

// Returns what lies at path, following symbolic links.
FileKind GetFileKind(const std::string& path);

// Returns the kind as a noun for messages: "a regular file", "a directory", "a FIFO",
// "a character device", "a block device", "a socket", "nothing", "an unknown kind of file".
const char* FileKindName(FileKind kind);

// Opens path like std::fopen with the same mode letters ("r", "wb", "a+", "wx", ...), always
// close-on-exec, so no child process started later keeps the file open. A trailing 'e' in mode
// is accepted and changes nothing. Returns nullptr on failure, with the reason.
std::FILE* OpenFile(const std::string& path, const char* mode, std::string* reason = nullptr);

// Creates a file without a name in the temporary folder (O_TMPFILE, or a fresh random name
// removed at once where the file system lacks it), opened for reading and writing in binary
// mode, close-on-exec, readable by its owner only. Nobody can open it by a name, and it vanishes
// when closed. Returns nullptr on failure, with the reason.
std::FILE* OpenAnonymousTemporaryFile(std::string* reason = nullptr);

// Opens path for reading in binary mode only when it is a regular file (symbolic links followed),
// without ever blocking on a FIFO or a device, close-on-exec. Returns nullptr otherwise, with the
// reason: "does not exist", "is a directory", "is not a regular file (a FIFO)", "is not a regular
// file (a character device)", ..., or the system's words ("Permission denied").
std::FILE* OpenRegularFileForReading(const std::string& path, std::string* reason = nullptr);

// Opens the file that file has open once more, for reading, as a handle of its own (its own
// position; closing it closes only it), without looking any name up again: the very file, even
// if its name now leads elsewhere. Returns nullptr, with the reason, where the system offers no
// such way (it is for an optimisation, so callers go on without it).
std::FILE* OpenSecondHandle(std::FILE* file, std::string* reason = nullptr);

// Creates a new, empty file at path for writing (binary, close-on-exec) after removing whatever
// name was there (a file, or a symbolic link, which is removed itself and never followed). The
// file is created exclusively and without following a link (O_CREAT | O_EXCL | O_NOFOLLOW), so a
// link planted at the name between the removal and the creation makes the call fail rather than
// be written through. Returns nullptr on failure, with the reason ("Is a directory" when a folder
// has the name, "Permission denied", "No space left on device", ...).
std::FILE* CreateFreshFile(const std::string& path, std::string* reason = nullptr);

// Does what CreateFreshFile does for a text file of the platform: every "\n" written ends a line
// the platform's way (here unchanged; CR LF on Windows, where the result tables are text files).
std::FILE* CreateFreshTextFile(const std::string& path, std::string* reason = nullptr);

// Returns the name under which OpenRegularFileForReading opens this process's standard input (when
// it is a regular file, as a file handed to a child is): "/dev/stdin" here. Windows has no such
// path; its layer gives the name "<standard input>", which no file can have, that meaning.
std::string StandardInputPath();

// Renames from to to, replacing a file already at to in one step: a reader sees either the old
// or the new file, never a part. Both must lie on the same file system. Returns false on
// failure, with the reason.
bool RenameFile(const std::string& from, const std::string& to, std::string* reason = nullptr);

// Flushes file's buffer and has the system write the file's data to the disk, so a rename that
// follows never exposes a file whose contents are still only in memory. Returns false when either
// step fails (a full disk shows here), with the reason.
bool SyncFile(std::FILE* file, std::string* reason = nullptr);

// How a writer puts its file on the disk before the file is renamed into place. A writer is
// given one (DiskFileSync(), which is SyncFile, unless told otherwise), so a test can pass its
// own to see which files are synced or to make a sync fail, with nothing replaced in the product.
class FileSync {
 public:
  virtual ~FileSync() = default;
  // As SyncFile: false when the file could not be put on the disk, with the reason.
  virtual bool Sync(std::FILE* file, std::string* reason) const = 0;
};

// The FileSync that calls SyncFile; it lives as long as the program.
const FileSync& DiskFileSync();

}  // namespace platform

#endif  // ZRHARNESS_PLATFORM_FILES_H_
