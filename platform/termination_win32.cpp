#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <string>

#include "platform/process.h"
#include "platform/termination.h"
#include "platform/win32_support.h"

namespace platform {

namespace {

// Long enough for a decoder to close its output; short enough that Ctrl-C feels immediate.
std::atomic<uint32_t> childGraceMs{1000};

// What a console program ended by Ctrl-C reports, as the command interpreter shows it.
constexpr UINT kInterruptedExitCode = 0xC000013Au;

enum State : int { kFree = 0, kFilling, kDelete, kRename, kRemoveFolder, kRemoveEmptyFolder };

// The handler reads a slot only while its state says it is complete; the paths are written
// before that state is published.
struct CleanupSlot {
  std::atomic<int> state{kFree};
  char from[kMaxCleanupPathBytes + 1];
  char to[kMaxCleanupPathBytes + 1];
};

CleanupSlot cleanups[kMaxCleanupActions];

std::wstring NativePath(const char* path) {
  std::wstring wide = win32::Widen(path);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

void RunCleanups() {
  for (CleanupSlot& slot : cleanups) {
    const int state = slot.state.load();
    if (state == kDelete) {
      DeleteFileW(NativePath(slot.from).c_str());
    } else if (state == kRename) {
      MoveFileExW(NativePath(slot.from).c_str(), NativePath(slot.to).c_str(),
                  MOVEFILE_REPLACE_EXISTING);
    } else if (state == kRemoveFolder) {
      RemoveFlatFolder(slot.from);
    } else if (state == kRemoveEmptyFolder) {
      RemoveDirectoryW(NativePath(slot.from).c_str());
    }
  }
}

// Ends the harness from outside: its children first, then the cleanups, with the code a console
// program ended by Ctrl-C reports. One at a time: a second request waits for the first one.
void EndFromOutside() {
  static std::atomic<bool> ending{false};
  if (ending.exchange(true)) Sleep(INFINITE);
  TerminateAllChildren(childGraceMs.load());
  RunCleanups();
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

int AddCleanup(State kind, const std::string& from, const std::string& to) {
  if (from.size() > static_cast<size_t>(kMaxCleanupPathBytes) ||
      to.size() > static_cast<size_t>(kMaxCleanupPathBytes)) {
    return -1;
  }
  for (int i = 0; i < kMaxCleanupActions; ++i) {
    int expected = kFree;
    if (!cleanups[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(cleanups[i].from, from.c_str(), from.size() + 1);
    std::memcpy(cleanups[i].to, to.c_str(), to.size() + 1);
    cleanups[i].state.store(kind);
    return i;
  }
  return -1;
}

}  // namespace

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

int AddCleanupRemoveFolder(const std::string& path) { return AddCleanup(kRemoveFolder, path, ""); }

int AddCleanupRemoveEmptyFolder(const std::string& path) {
  return AddCleanup(kRemoveEmptyFolder, path, "");
}

void SetChildGraceMs(uint32_t graceMs) { childGraceMs.store(graceMs); }

int AddCleanupDelete(const std::string& path) { return AddCleanup(kDelete, path, ""); }

int AddCleanupRename(const std::string& from, const std::string& to) {
  return AddCleanup(kRename, from, to);
}

void CancelCleanup(int handle) {
  if (handle < 0 || handle >= kMaxCleanupActions) return;
  cleanups[handle].state.store(kFree);
}

// Console control events come on a thread of their own, whatever the others do.
void KeepTerminationSignalsFromThisThread() {}

}  // namespace platform
