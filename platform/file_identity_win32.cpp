#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "platform/file_identity.h"
#include "platform/win32_support.h"

namespace platform {

namespace {

// The user this process runs as; false when the token cannot be read.
bool CurrentUserSid(std::string* buffer) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  buffer->assign(size, '\0');
  const bool read = size != 0 && GetTokenInformation(token, TokenUser, &(*buffer)[0], size, &size);
  CloseHandle(token);
  return read;
}

}  // namespace

int64_t FileTimeNowNs() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  return static_cast<int64_t>(ticks) * 100;
}

namespace {

bool IdentityOfHandle(HANDLE file, FileIdentity* identity, std::string* reason) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileInformationByHandle(file, &information) == 0) {
    *reason = win32::ErrorText(GetLastError());
    return false;
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *reason = "not a regular file";
    return false;
  }
  identity->device = information.dwVolumeSerialNumber;
  identity->inode =
      (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  identity->size =
      (static_cast<uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  const uint64_t ticks = (static_cast<uint64_t>(information.ftLastWriteTime.dwHighDateTime) << 32) |
                         information.ftLastWriteTime.dwLowDateTime;
  identity->modifiedNs = static_cast<int64_t>(ticks) * 100;
  identity->changedNs = identity->modifiedNs;
  return true;
}

}  // namespace

bool ReadFileIdentity(const std::string& path, FileIdentity* identity, std::string* reason) {
  const HANDLE file = CreateFileW(win32::Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *reason = win32::ErrorText(GetLastError());
    return false;
  }
  const bool read = IdentityOfHandle(file, identity, reason);
  CloseHandle(file);
  return read;
}

bool ReadOpenFileIdentity(std::FILE* file, FileIdentity* identity, std::string* reason) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (handle == INVALID_HANDLE_VALUE) {
    *reason = "not an open file";
    return false;
  }
  return IdentityOfHandle(handle, identity, reason);
}

std::string WhyFolderIsUntrusted(const std::string& path) {
  const std::wstring wide = win32::Widen(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return win32::ErrorText(GetLastError());
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return "it is a link (a reparse point)";
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return "it is not a folder";
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                            nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    // A file system without owners (FAT) cannot say who made the folder.
    return "its owner cannot be read";
  }
  std::string user;
  const bool known = CurrentUserSid(&user);
  const bool own = known && EqualSid(owner, reinterpret_cast<TOKEN_USER*>(&user[0])->User.Sid) != 0;
  LocalFree(descriptor);
  if (!own) return "it is not owned by you";
  // Who else may write follows the result folder's permissions, which the folder inherits.
  return "";
}

bool MakeOwnFolder(const std::string& path, std::string* reason) {
  if (CreateDirectoryW(win32::Widen(path).c_str(), nullptr)) return true;
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS) return true;
  *reason = win32::ErrorText(error);
  return false;
}

}  // namespace platform
