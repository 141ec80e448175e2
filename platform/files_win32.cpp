#include <fcntl.h>
#include <io.h>
#include <shlwapi.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/win32_support.h"

// windows.h names its own DeleteFile as a macro; this file defines the layer's function.
#undef DeleteFile

namespace platform {

namespace {

void SetReason(std::string* reason, const std::string& text) {
  if (reason != nullptr) *reason = text;
}

// The C library's words for the failures a caller may show, so a message reads the same on
// every platform ("No such file or directory"); the system's own text for the rest.
std::string ReasonFor(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return std::strerror(ENOENT);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return std::strerror(EACCES);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return std::strerror(EEXIST);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return std::strerror(ENOSPC);
    case ERROR_WRITE_PROTECT:
      return std::strerror(EROFS);
    default:
      return win32::ErrorText(error);
  }
}

std::wstring NativePath(const std::string& path) {
  std::wstring wide = win32::Widen(path);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

FileKind KindOfOpenHandle(HANDLE handle) {
  switch (GetFileType(handle)) {
    case FILE_TYPE_DISK: {
      BY_HANDLE_FILE_INFORMATION info{};
      if (GetFileInformationByHandle(handle, &info) &&
          (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return FileKind::kDirectory;
      }
      return FileKind::kRegular;
    }
    case FILE_TYPE_CHAR:
      return FileKind::kCharDevice;
    case FILE_TYPE_PIPE:
      return FileKind::kFifo;
    default:
      return FileKind::kOther;
  }
}

std::string NotRegularReason(FileKind kind) {
  if (kind == FileKind::kDirectory) return "is a directory";
  return std::string("is not a regular file (") + FileKindName(kind) + ")";
}

}  // namespace

std::string TemporaryFolder() {
  wchar_t buffer[MAX_PATH + 2] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  std::string folder = length > 0 ? win32::Narrow(std::wstring(buffer, length)) : ".\\";
  if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
  return folder;
}

bool PathExists(const std::string& path) { return PathFileExistsW(NativePath(path).c_str()) != 0; }

std::string SelfExecutablePath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return "";
    if (length < buffer.size()) return win32::Narrow(std::wstring(buffer.data(), length));
    buffer.resize(buffer.size() * 2);
  }
}

std::string ExecutableFolder() {
  const std::string path = SelfExecutablePath();
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

bool DeleteFile(const std::string& path, std::string* reason) {
  const std::wstring wide = NativePath(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    SetReason(reason, std::strerror(EISDIR));
    return false;
  }
  if (DeleteFileW(wide.c_str())) return true;
  SetReason(reason, ReasonFor(GetLastError()));
  return false;
}

FileKind GetFileKind(const std::string& path) {
  const std::wstring wide = NativePath(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Devices such as NUL have no attributes of a file but open all the same.
    HANDLE device = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) return FileKind::kMissing;
    const FileKind kind = KindOfOpenHandle(device);
    CloseHandle(device);
    return kind;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileKind::kDirectory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return FileKind::kCharDevice;
  return FileKind::kRegular;
}

std::FILE* OpenFile(const std::string& path, const char* mode, std::string* reason) {
  // The C runtime's fopen makes inheritable handles and knows no "x"; the file is opened here
  // with CreateFileW (never inherited: no child started later keeps it open; shared for delete
  // and rename, as on POSIX) and handed to the runtime with the rest of the mode.
  const std::string text = mode;
  const bool plus = text.find('+') != std::string::npos;
  const bool exclusive = text.find('x') != std::string::npos;
  const bool binary = text.find('b') != std::string::npos;
  DWORD access = 0;
  DWORD disposition = 0;
  int flags = binary ? _O_BINARY : _O_TEXT;
  switch (text.empty() ? 'r' : text[0]) {
    case 'r':
      access = GENERIC_READ | (plus ? GENERIC_WRITE : 0);
      disposition = OPEN_EXISTING;
      flags |= plus ? _O_RDWR : _O_RDONLY;
      break;
    case 'w':
      access = GENERIC_WRITE | (plus ? GENERIC_READ : 0);
      disposition = exclusive ? CREATE_NEW : CREATE_ALWAYS;
      flags |= plus ? _O_RDWR : _O_WRONLY;
      break;
    case 'a':
      access = GENERIC_WRITE | (plus ? GENERIC_READ : 0);
      disposition = exclusive ? CREATE_NEW : OPEN_ALWAYS;
      flags |= (plus ? _O_RDWR : _O_WRONLY) | _O_APPEND;
      break;
    default:
      SetReason(reason, std::strerror(EINVAL));
      return nullptr;
  }
  HANDLE handle = CreateFileW(NativePath(path).c_str(), access,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(NativePath(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      SetReason(reason, std::strerror(EISDIR));
    } else {
      SetReason(reason, ReasonFor(error));
    }
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (fd < 0) {
    SetReason(reason, std::strerror(errno));
    CloseHandle(handle);
    return nullptr;
  }
  std::string crtMode;
  for (char c : text) {
    if (c != 'x' && c != 'e') crtMode += c;
  }
  std::FILE* file = _fdopen(fd, crtMode.c_str());
  if (file == nullptr) {
    SetReason(reason, std::strerror(errno));
    _close(fd);
  }
  return file;
}

// '<' and '>' are not allowed in Windows file names, so no file is ever taken for the input.
constexpr char kStandardInputName[] = "<standard input>";

std::string StandardInputPath() { return kStandardInputName; }

namespace {

// Standard input as a file of its own (a copy of its handle, read from where it stands), when it
// is a regular file: a console or a pipe is refused, never waited on.
std::FILE* OpenStandardInput(std::string* reason) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) {
    SetReason(reason, "does not exist");
    return nullptr;
  }
  const FileKind kind = KindOfOpenHandle(input);
  if (kind != FileKind::kRegular) {
    SetReason(reason, NotRegularReason(kind));
    return nullptr;
  }
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), input, GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    SetReason(reason, ReasonFor(GetLastError()));
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(copy), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    SetReason(reason, std::strerror(errno));
    CloseHandle(copy);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "rb");
  if (file == nullptr) {
    SetReason(reason, std::strerror(errno));
    _close(fd);
  }
  return file;
}

}  // namespace

// Not needed here (it serves a Linux file system's habit), so not offered.
std::FILE* OpenSecondHandle(std::FILE*, std::string* reason) {
  SetReason(reason, "not offered on this system");
  return nullptr;
}

std::FILE* OpenRegularFileForReading(const std::string& path, std::string* reason) {
  if (path == kStandardInputName) return OpenStandardInput(reason);
  const FileKind kind = GetFileKind(path);
  if (kind == FileKind::kMissing) {
    SetReason(reason, "does not exist");
    return nullptr;
  }
  if (kind != FileKind::kRegular) {
    SetReason(reason, NotRegularReason(kind));
    return nullptr;
  }
  std::FILE* file = OpenFile(path, "rb", reason);
  if (file == nullptr) return nullptr;
  // The path may have been replaced between the look and the open.
  const FileKind opened = KindOfOpenHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))));
  if (opened != FileKind::kRegular) {
    SetReason(reason, NotRegularReason(opened));
    std::fclose(file);
    return nullptr;
  }
  return file;
}

bool RenameFile(const std::string& from, const std::string& to, std::string* reason) {
  if (MoveFileExW(NativePath(from).c_str(), NativePath(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  SetReason(reason, ReasonFor(GetLastError()));
  return false;
}

std::FILE* OpenAnonymousTemporaryFile(std::string* reason) {
  // Windows has no file without a name: a fresh random name that nobody else may open (no
  // sharing), removed by the system when the last handle to it closes.
  const std::wstring folder = NativePath(TemporaryFolder());
  for (int attempt = 0; attempt < 100; ++attempt) {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    const std::wstring name = folder + L"zrharness-" + std::to_wstring(GetCurrentProcessId()) +
                              L"-" + std::to_wstring(counter.QuadPart) + L"-" +
                              std::to_wstring(attempt) + L".tmp";
    HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS) continue;
      SetReason(reason, ReasonFor(error));
      return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    if (fd < 0) {
      SetReason(reason, std::strerror(errno));
      CloseHandle(handle);
      return nullptr;
    }
    std::FILE* file = _fdopen(fd, "w+b");
    if (file == nullptr) {
      SetReason(reason, std::strerror(errno));
      _close(fd);
    }
    return file;
  }
  SetReason(reason, std::strerror(EEXIST));
  return nullptr;
}

namespace {

std::FILE* CreateFresh(const std::string& path, bool text, std::string* reason) {
  const std::wstring wide = NativePath(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    SetReason(reason, std::strerror(EISDIR));
    return nullptr;
  }
  // DeleteFileW removes a link itself, never its target.
  if (attributes != INVALID_FILE_ATTRIBUTES && !DeleteFileW(wide.c_str()) &&
      !RemoveDirectoryW(wide.c_str())) {
    SetReason(reason, ReasonFor(GetLastError()));
    return nullptr;
  }
  HANDLE handle = CreateFileW(
      wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    SetReason(reason, ReasonFor(GetLastError()));
    return nullptr;
  }
  const int fd =
      _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | (text ? _O_TEXT : _O_BINARY));
  if (fd < 0) {
    SetReason(reason, std::strerror(errno));
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, text ? "wt" : "wb");
  if (file == nullptr) {
    SetReason(reason, std::strerror(errno));
    _close(fd);
  }
  return file;
}

}  // namespace

std::FILE* CreateFreshFile(const std::string& path, std::string* reason) {
  return CreateFresh(path, false, reason);
}

// The result tables are text files on Windows: CR LF line ends, as the C runtime writes them.
std::FILE* CreateFreshTextFile(const std::string& path, std::string* reason) {
  return CreateFresh(path, true, reason);
}

bool SyncFile(std::FILE* file, std::string* reason) {
  if (std::fflush(file) != 0) {
    SetReason(reason, std::strerror(errno));
    return false;
  }
  if (!FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))))) {
    SetReason(reason, ReasonFor(GetLastError()));
    return false;
  }
  return true;
}

bool IsSoleRegularFile(const std::string& path) {
  const std::wstring wide = NativePath(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return false;
  }
  HANDLE handle =
      CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool sole = GetFileInformationByHandle(handle, &info) && info.nNumberOfLinks == 1 &&
                    GetFileType(handle) == FILE_TYPE_DISK;
  CloseHandle(handle);
  return sole;
}

}  // namespace platform
