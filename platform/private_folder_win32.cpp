// The system calls of platform/private_folder.cpp on Windows: CreateDirectoryW under a name made
// unique by the high-resolution counter, and the maker named by its id and its creation time,
// which no other process of that id shares, in any boot.
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/private_folder_os.h"
#include "platform/win32_support.h"

namespace platform {
namespace private_folder_os {

namespace {

// The creation time of the process, in 100 ns units since 1601; 0 when unknown.
uint64_t CreationTime(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

bool Digits(const std::string& text, size_t most) {
  return !text.empty() && text.size() <= most &&
         text.find_first_not_of("0123456789") == std::string::npos;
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

}  // namespace

std::vector<std::string> MakerFields() {
  const uint64_t created = CreationTime(GetCurrentProcess());
  if (created == 0) return {};
  return {std::to_string(GetCurrentProcessId()), std::to_string(created)};
}

bool MakeUnique(const std::string& base, std::string* path, std::string* reason) {
  // The temporary folder is the user's own on Windows; created only if nobody made it first.
  for (int attempt = 0; attempt < 100; ++attempt) {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    const std::string name =
        base + std::to_string(counter.QuadPart % 1000000007LL) + "_" + std::to_string(attempt);
    if (CreateDirectoryW(win32::Widen(name).c_str(), nullptr)) {
      *path = name;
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

std::vector<std::string> TemporaryNames(const std::string& start) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(win32::Widen(TemporaryFolder() + start + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    names.push_back(win32::Narrow(found.cFileName));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

bool ProcessGone(const std::string& pid, const std::string& start) {
  if (!Digits(pid, 10) || !Digits(start, 20)) return false;
  const DWORD id = static_cast<DWORD>(std::strtoul(pid.c_str(), nullptr, 10));
  const uint64_t created = std::strtoull(start.c_str(), nullptr, 10);
  if (id == 0 || created == 0) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, id);
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
  const uint64_t now = CreationTime(process);
  // Ended, yet still held by someone: its handlers will not run any more either.
  const bool gone =
      now != 0 && (now != created || WaitForSingleObject(process, 0) == WAIT_OBJECT_0);
  CloseHandle(process);
  return gone;
}

bool RemoveIfOurs(const std::string& name) {
  const std::wstring path = win32::Widen(TemporaryFolder() + name);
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
      const std::wstring entry = found.cFileName;
      if (entry == L"." || entry == L".." || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        continue;
      }
      // A link to a file is removed itself, never what it points to.
      DeleteFileW((path + L"\\" + entry).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  return RemoveDirectoryW(path.c_str()) != 0;
}

}  // namespace private_folder_os
}  // namespace platform
