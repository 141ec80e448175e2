// The system calls of platform/process.cpp on Windows: a child is started suspended into a job
// object of its own, looked at and reaped through its process handle.
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/process_os.h"
#include "platform/win32_support.h"

namespace platform {

namespace {

// Quotes one argument so that the child's C runtime (CommandLineToArgvW rules) gives it back
// unchanged: backslashes count only before a quote, where they are doubled.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

double Milliseconds(const LARGE_INTEGER& t) { return static_cast<double>(t.QuadPart) / 10000.0; }

// An inheritable copy of handle for the child; the harness's own stays as it is.
HANDLE InheritableCopy(HANDLE handle) {
  HANDLE copy = nullptr;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

}  // namespace

namespace process_os {

int64_t NowMs() { return win32::NowMs(); }

void SleepMs(int64_t ms) { Sleep(static_cast<DWORD>(ms)); }

bool HasEnded(const Slot& slot) { return WaitForSingleObject(slot.process, 0) == WAIT_OBJECT_0; }

void WaitUntilEnded(const Slot& slot) { WaitForSingleObject(slot.process, INFINITE); }

// The Windows way to ask a console program to end: Ctrl-Break to its process group (the child
// leads one of its own). Killing follows after the grace time for one that does not listen.
void AskGroupToStop(const Slot& slot) {
  GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(slot.id.load()));
}

void KillGroup(const Slot& slot) {
  if (slot.job != nullptr) TerminateJobObject(slot.job, 1);
  TerminateProcess(slot.process, 1);
}

ChildExit Reap(Slot& slot) {
  ChildExit exit;
  exit.started = true;
  exit.timedOut = slot.timedOut;
  WaitForSingleObject(slot.process, INFINITE);
  exit.wallMs = static_cast<double>(win32::NowMs() - slot.startMs);
  DWORD code = 0;
  if (GetExitCodeProcess(slot.process, &code)) exit.status = static_cast<int>(code);
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  if (slot.job != nullptr &&
      QueryInformationJobObject(slot.job, JobObjectBasicAccountingInformation, &accounting,
                                sizeof accounting, nullptr)) {
    // Every process of the job: the child and whatever it started.
    exit.cpuMs = Milliseconds(accounting.TotalUserTime) + Milliseconds(accounting.TotalKernelTime);
  } else {
    FILETIME created{};
    FILETIME ended{};
    FILETIME kernel{};
    FILETIME user{};
    if (GetProcessTimes(slot.process, &created, &ended, &kernel, &user)) {
      const auto ticks = [](const FILETIME& t) {
        return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
      };
      exit.cpuMs = static_cast<double>(ticks(kernel) + ticks(user)) / 10000.0;
    }
  }
  PROCESS_MEMORY_COUNTERS memory{};
  if (GetProcessMemoryInfo(slot.process, &memory, sizeof memory)) {
    exit.maxRssKb = static_cast<uint64_t>(memory.PeakWorkingSetSize) / 1024;
  }
  // Whatever the child started and left running ends with its job.
  HANDLE process = slot.process;
  HANDLE job = slot.job;
  slot.process = nullptr;
  slot.job = nullptr;
  slot.id.store(0);
  if (job != nullptr) {
    TerminateJobObject(job, 1);
    CloseHandle(job);
  }
  CloseHandle(process);
  return exit;
}

// Each child runs in a job object of its own that ends whatever is left in it when its last
// handle closes: when a row is reaped, and when the harness itself ends in any way, so no
// decoder outlives the harness.
bool Start(const std::string& program, const std::vector<std::string>& args,
           const ChildOptions& options, Slot* slot, std::string* failure) {
  std::fflush(stderr);
  HANDLE out = GetStdHandle(STD_ERROR_HANDLE);
  if (options.standardOutput != nullptr) {
    out = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(options.standardOutput)));
  }
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (options.standardError != nullptr) {
    err = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(options.standardError)));
  }

  // The program as CreateProcess's search finds it; ".exe" added to a bare name.
  std::wstring programPath = win32::Widen(program);
  for (wchar_t& c : programPath) {
    if (c == L'/') c = L'\\';
  }
  std::wstring line;
  AppendQuoted(line, programPath);
  for (const std::string& arg : args) {
    line += L' ';
    AppendQuoted(line, win32::Widen(arg));
  }

  SECURITY_ATTRIBUTES inherit{};
  inherit.nLength = sizeof inherit;
  inherit.bInheritHandle = TRUE;
  // The null device as input, so a child never reads keys from the harness's console, unless the
  // caller gives a file.
  HANDLE input = options.standardInput != nullptr
                     ? InheritableCopy(
                           reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(options.standardInput))))
                     : CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit, OPEN_EXISTING, 0, nullptr);
  HANDLE output = InheritableCopy(out);
  HANDLE error = InheritableCopy(err);

  // Only these three handles reach the child, even where other code made inheritable ones.
  std::vector<HANDLE> inherited;
  for (HANDLE h : {input, output, error}) {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) inherited.push_back(h);
  }
  SIZE_T listSize = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
  std::vector<unsigned char> listBuffer(listSize);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBuffer.data());
  bool haveList =
      listSize > 0 && InitializeProcThreadAttributeList(list, 1, 0, &listSize) &&
      UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                inherited.size() * sizeof(HANDLE), nullptr, nullptr);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = haveList ? sizeof startup : sizeof startup.StartupInfo;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input;
  startup.StartupInfo.hStdOutput = output;
  startup.StartupInfo.hStdError = error;
  if (haveList) startup.lpAttributeList = list;

  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job != nullptr) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }

  PROCESS_INFORMATION started{};
  // Suspended until it is in its job, so nothing it starts can escape the job.
  const DWORD flags = CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT |
                      (haveList ? EXTENDED_STARTUPINFO_PRESENT : 0);
  std::vector<wchar_t> mutableLine(line.begin(), line.end());
  mutableLine.push_back(L'\0');
  const BOOL ok = CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, TRUE, flags,
                                 nullptr, nullptr, &startup.StartupInfo, &started);
  const DWORD startError = GetLastError();
  if (haveList) DeleteProcThreadAttributeList(list);
  for (HANDLE h : inherited) CloseHandle(h);

  if (!ok) {
    if (job != nullptr) CloseHandle(job);
    *failure = startError == ERROR_FILE_NOT_FOUND || startError == ERROR_PATH_NOT_FOUND
                   ? "No such file or directory"
                   : win32::ErrorText(startError);
    return false;
  }
  if (job != nullptr && !AssignProcessToJobObject(job, started.hProcess)) {
    // A system that refuses nested jobs: the child still runs, stopped by its process alone.
    CloseHandle(job);
    job = nullptr;
  }
  ResumeThread(started.hThread);
  CloseHandle(started.hThread);

  // The console control handler runs on a thread of its own and reads the id before the handles.
  slot->process = started.hProcess;
  slot->job = job;
  Publish(slot, static_cast<int64_t>(started.dwProcessId), options.timeLimitMs);
  return true;
}

}  // namespace process_os

std::string SignalName(int signal) {
  // A Windows child ends with an exit code, not a signal; these are the C library's own.
  switch (signal) {
    case SIGABRT:
      return "SIGABRT";
    case SIGSEGV:
      return "SIGSEGV";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    default:
      return "";
  }
}

int64_t CurrentProcessId() { return static_cast<int64_t>(GetCurrentProcessId()); }

namespace {

DWORD WINAPI WatchParent(LPVOID parent) {
  WaitForSingleObject(static_cast<HANDLE>(parent), INFINITE);
  CloseHandle(static_cast<HANDLE>(parent));
  // The same end as a termination request (termination.h handles SIGTERM).
  std::raise(SIGTERM);
  return 0;
}

}  // namespace

void EndWithParent(int64_t expectedParent) {
  // Windows tells no child of its parent's end: a thread waits for it.
  HANDLE parent = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(expectedParent));
  if (parent == nullptr) {
    std::raise(SIGTERM);  // it has ended already
    return;
  }
  HANDLE watcher = CreateThread(nullptr, 0, WatchParent, parent, 0, nullptr);
  if (watcher == nullptr) {
    CloseHandle(parent);
    return;
  }
  CloseHandle(watcher);
}

}  // namespace platform
