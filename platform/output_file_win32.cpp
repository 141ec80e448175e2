/*
 * Replaces a file on Windows by writing a temporary file beside the target and renaming it over
 * the target once it is complete. Open creates that file, Append fills it and Commit flushes,
 * closes and renames it; the destructor deletes it if Commit did not succeed. The steps share one
 * State, whose first failure text is what later failing calls report. Paths are compared
 * separately, through the identity the system gives an opened file.
 */
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/output_file.h"
#include "platform/win32_support.h"

namespace platform {

namespace {

// Turning every slash into a backslash lets Open split folder from name by looking for one
// separator only.
std::wstring NativePath(const std::string& path) {
  std::wstring wide = win32::Widen(path);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

// Returns false on every path, so a caller can fail and explain in one statement. Common codes get
// the C library's errno text, the rest the system's own; a null reason is allowed.
bool Fail(std::string* reason, DWORD error) {
  if (reason == nullptr) return false;
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      *reason = std::strerror(ENOENT);
      break;
    case ERROR_ACCESS_DENIED:
      *reason = std::strerror(EACCES);
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      *reason = std::strerror(ENOSPC);
      break;
    default:
      *reason = win32::ErrorText(error);
  }
  return false;
}

// The file's identity: its volume and index, symbolic links followed.
bool Identity(const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
  // Access 0 asks only for metadata, the full sharing flags avoid conflicts with other openers,
  // and FILE_FLAG_BACKUP_SEMANTICS is what lets a directory be opened.
  HANDLE handle = CreateFileW(NativePath(path).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool ok = GetFileInformationByHandle(handle, info) != 0;
  CloseHandle(handle);
  return ok;
}

}  // namespace

bool IsSameFileObject(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  // A path that cannot be opened makes the answer false, so two missing files are not the same
  // object.
  return Identity(a, &first) && Identity(b, &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

// file is valid only from a successful Open until Commit or a failed write. A non-empty made
// without committed marks a temporary file the destructor must delete; opened is never reset, so
// an object serves one replacement.
struct FileReplacement::State {
  std::wstring target, made;
  std::string failure;
  HANDLE file = INVALID_HANDLE_VALUE;
  bool opened = false, committed = false;
};

FileReplacement::FileReplacement() : state_(new State) {}

FileReplacement::~FileReplacement() {
  // The handle goes first: it was opened without sharing, so the delete would fail while it is
  // open.
  if (state_->file != INVALID_HANDLE_VALUE) CloseHandle(state_->file);
  if (!state_->made.empty() && !state_->committed) DeleteFileW(state_->made.c_str());
}

namespace {

// Keeps the first failure's reason, so every later call reports it.
bool Remember(std::string& failure, std::string* reason, DWORD error) {
  std::string text;
  Fail(&text, error);
  if (failure.empty()) failure = text;
  if (reason != nullptr) *reason = failure;
  return false;
}

}  // namespace

bool FileReplacement::Open(const std::string& path, std::string* reason) {
  State& s = *state_;
  if (s.opened || !s.failure.empty()) return Remember(s.failure, reason, ERROR_BUSY);
  s.opened = true;
  s.target = NativePath(path);
  const DWORD attributes = GetFileAttributesW(s.target.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit too, so a missing target must be
  // ruled out before that bit is tested.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    s.failure = std::strerror(EISDIR);
    if (reason != nullptr) *reason = s.failure;
    return false;
  }
  // The temporary file must share the target's folder, so that Commit is a rename within one
  // volume. For out\page in process 1234 the first try is out\.page.1234.0.tmp; without a
  // backslash the folder part stays empty.
  const size_t slash = s.target.find_last_of(L'\\');
  const std::wstring folder = slash == std::wstring::npos ? L"" : s.target.substr(0, slash + 1);
  const std::wstring name = slash == std::wstring::npos ? s.target : s.target.substr(slash + 1);
  for (int attempt = 0; attempt < 100 && s.file == INVALID_HANDLE_VALUE; ++attempt) {
    s.made = folder + L"." + name + L"." + std::to_wstring(GetCurrentProcessId()) + L"." +
             std::to_wstring(attempt) + L".tmp";
    // CREATE_NEW refuses an existing name, so no other file is overwritten. Only that refusal
    // leads to the next number, up to 99; other errors end the loop.
    s.file = CreateFileW(s.made.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (s.file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (s.file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // Without this the destructor would delete a file that this object did not create.
    s.made.clear();
    return Remember(s.failure, reason, error);
  }
  return true;
}

bool FileReplacement::Append(const char* data, size_t size, std::string* reason) {
  State& s = *state_;
  if (s.file == INVALID_HANDLE_VALUE) return Remember(s.failure, reason, ERROR_INVALID_HANDLE);
  size_t done = 0;
  while (done < size) {
    // WriteFile takes a 32-bit count and may write less than asked, so the loop advances by wrote.
    // With full writes, 2,500,000 bytes go out as 1,048,576 twice and then 402,848.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 20));
    DWORD wrote = 0;
    if (WriteFile(s.file, data + done, chunk, &wrote, nullptr) == 0 || wrote == 0) {
      // Read before CloseHandle, which may change the last error. Closing here also makes later
      // Append and Commit calls fail, so a partial file cannot replace the target.
      const DWORD error = GetLastError();
      CloseHandle(s.file);
      s.file = INVALID_HANDLE_VALUE;
      return Remember(s.failure, reason, error);
    }
    done += wrote;
  }
  return true;
}

bool FileReplacement::Commit(std::string* reason) {
  State& s = *state_;
  if (s.file == INVALID_HANDLE_VALUE) return Remember(s.failure, reason, ERROR_INVALID_HANDLE);
  // Flushed before the rename, so the target's name is not given to data still waiting in the
  // cache. The handle must then be closed, since its lack of sharing would block the move.
  const bool flushed = FlushFileBuffers(s.file) != 0;
  const DWORD error = flushed ? ERROR_SUCCESS : GetLastError();
  CloseHandle(s.file);
  s.file = INVALID_HANDLE_VALUE;
  if (!flushed) return Remember(s.failure, reason, error);
  if (!MoveFileExW(s.made.c_str(), s.target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Remember(s.failure, reason, GetLastError());
  }
  s.committed = true;
  return true;
}

bool ReplaceFileContents(const std::string& path, const std::string& contents,
                         std::string* reason) {
  FileReplacement replacement;
  // The chain stops at the first failure, and the local object's destructor then removes the
  // temporary file.
  return replacement.Open(path, reason) &&
         replacement.Append(contents.data(), contents.size(), reason) && replacement.Commit(reason);
}

}  // namespace platform
