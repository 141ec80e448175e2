// Private folders on Windows: made by CreateDirectoryW under a name that says which process made
// it (its id and its creation time, which no other process of that id shares, in any boot) and is
// made unique by the high-resolution counter; a later run removes a folder whose maker is gone.
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/private_folder.h"
#include "platform/termination.h"
#include "platform/win32_support.h"

namespace platform {

namespace {

// The creation time of the process, in 100 ns units since 1601; 0 when unknown.
uint64_t CreationTime(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// PID-CREATIONTIME of this process; PID alone (a name no later run matches) when the time is
// unknown.
std::string OwnerMark() {
  const uint64_t created = CreationTime(GetCurrentProcess());
  const std::string pid = std::to_string(GetCurrentProcessId());
  return created == 0 ? pid : pid + "-" + std::to_string(created);
}

bool Digits(const std::string& text, size_t most) {
  return !text.empty() && text.size() <= most &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1) {
    parts.push_back(text.substr(start, at - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// Whether name is PREFIX-PID-CREATED-COUNTER-ATTEMPT as Make makes it and its maker is provably
// gone: no process has its id, or the one that has it was created at another time, or it has
// ended (someone still holds it). Anything unsure (a process this user may not look at) counts
// as alive.
bool MakerGone(const std::string& name, const std::string& prefix) {
  if (name.compare(0, prefix.size() + 1, prefix + "-") != 0) return false;
  const std::vector<std::string> parts = Split(name.substr(prefix.size() + 1), '-');
  if (parts.size() != 4 || !Digits(parts[0], 10) || !Digits(parts[1], 20) ||
      !Digits(parts[2], 10) || !Digits(parts[3], 3)) {
    return false;
  }
  const DWORD pid = static_cast<DWORD>(std::strtoul(parts[0].c_str(), nullptr, 10));
  const uint64_t created = std::strtoull(parts[1].c_str(), nullptr, 10);
  if (pid == 0 || created == 0) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
  const uint64_t now = CreationTime(process);
  const bool gone =
      now != 0 && (now != created || WaitForSingleObject(process, 0) == WAIT_OBJECT_0);
  CloseHandle(process);
  return gone;
}

// Whether the object behind handle is owned by the user this process runs as.
bool OwnedByThisUser(HANDLE handle) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  alignas(8) unsigned char buffer[256];
  DWORD length = 0;
  const bool haveUser = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length) != 0;
  CloseHandle(token);
  if (!haveUser) return false;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                      nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const bool same =
      owner != nullptr && EqualSid(owner, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
  LocalFree(descriptor);
  return same;
}

// Removes the folder at path with its files (one level; a folder or junction inside is kept,
// and so is the folder then) if it is a real folder (no link or junction) owned by this user.
bool RemoveIfOurs(const std::wstring& path) {
  HANDLE folder =
      CreateFileW(path.c_str(), READ_CONTROL | FILE_LIST_DIRECTORY,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ours = GetFileInformationByHandle(folder, &info) &&
                    (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                    (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
                    OwnedByThisUser(folder);
  CloseHandle(folder);
  if (!ours) return false;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L".." || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        continue;
      }
      // A link to a file is removed itself, never what it points to.
      DeleteFileW((path + L"\\" + name).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  return RemoveDirectoryW(path.c_str()) != 0;
}

}  // namespace

PrivateFolder::~PrivateFolder() { Remove(); }

bool PrivateFolder::Make(const std::string& prefix, std::string* reason) {
  if (!path_.empty()) return true;
  // The temporary folder is the user's own on Windows; a name made of the maker, the
  // high-resolution counter and the attempt, created only if nobody made it first.
  const std::string base = TemporaryFolder() + prefix + "-" + OwnerMark() + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    const std::string name =
        base + std::to_string(counter.QuadPart % 1000000007LL) + "-" + std::to_string(attempt);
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

int RemoveStalePrivateFolders(const std::string& prefix) {
  const std::wstring temporary = win32::Widen(TemporaryFolder());
  std::vector<std::wstring> stale;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((temporary + win32::Widen(prefix) + L"-*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  do {
    if (MakerGone(win32::Narrow(found.cFileName), prefix)) stale.push_back(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  int removed = 0;
  for (const std::wstring& name : stale) {
    if (RemoveIfOurs(temporary + name)) ++removed;
  }
  return removed;
}

}  // namespace platform
