// The system calls of platform/termination.cpp on Windows: the console control events and the
// SIGTERM the watch on the parent raises end the harness; files are looked at by their
// attributes.
#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <string>

#include "platform/termination.h"
#include "platform/termination_os.h"
#include "platform/win32_support.h"

namespace platform {

namespace {

// What a console program ended by Ctrl-C reports, as the command interpreter shows it.
constexpr UINT kInterruptedExitCode = 0xC000013Au;

std::wstring NativePath(const char* path) {
  std::wstring wide = win32::Widen(path);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

int64_t TimeOf(const FILETIME& time) {
  return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                              time.dwLowDateTime);
}

// Ends the harness from outside: its children first, then the cleanups, with the code a console
// program ended by Ctrl-C reports. One at a time: a second request waits for the first one.
void EndFromOutside() {
  static std::atomic<bool> ending{false};
  if (ending.exchange(true)) Sleep(INFINITE);
  termination_os::EndChildrenAndCleanUp();
  ExitProcess(kInterruptedExitCode);
}

// SIGTERM, raised by the watch on the parent (process.h, EndWithParent).
void OnTerminate(int) { EndFromOutside(); }

// Windows delivers Ctrl-C, Ctrl-Break, the closing of the console window, log-off and shutdown
// on a thread of its own; the harness ends from here, after its children and its cleanups.
BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  EndFromOutside();
  return TRUE;
}

}  // namespace

namespace termination_os {

// The file's size and when it was made and last written.
FileMark MarkOf(const char* path) {
  FileMark mark;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(NativePath(path).c_str(), GetFileExInfoStandard, &data)) return mark;
  mark.exists = true;
  mark.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  mark.times[0] = TimeOf(data.ftCreationTime);
  mark.times[1] = TimeOf(data.ftLastWriteTime);
  return mark;
}

void RemoveFile(const char* path) { DeleteFileW(NativePath(path).c_str()); }

void RenameFile(const char* from, const char* to) {
  MoveFileExW(NativePath(from).c_str(), NativePath(to).c_str(), MOVEFILE_REPLACE_EXISTING);
}

void RemoveEmptyFolder(const char* path) { RemoveDirectoryW(NativePath(path).c_str()); }

bool CanOwn(int64_t owner) { return owner > 0; }

// Whether the process owner has ended (or cannot be looked at any more).
bool OwnerGone(int64_t owner) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(owner));
  if (process == nullptr) return true;
  const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

}  // namespace termination_os

void InstallTerminationHandlers() {
  // A write to a pipe whose reader has gone fails with an error here by itself (there is no
  // SIGPIPE), so only the console events need a handler.
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  std::signal(SIGTERM, OnTerminate);
}

bool RemoveFlatFolder(const char* path) {
  const std::wstring folder = NativePath(path);
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      DeleteFileW((folder + L"\\" + name).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  return RemoveDirectoryW(folder.c_str()) != 0;
}

// Console control events come on a thread of their own, whatever the others do.
TerminationSignalsKept::TerminationSignalsKept() : saved_() {}
TerminationSignalsKept::~TerminationSignalsKept() = default;

void KeepTerminationSignalsFromThisThread() {}

}  // namespace platform
