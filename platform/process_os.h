// The table of children platform/process.cpp keeps, and the system calls it is written on
// (process_posix.cpp, process_win32.cpp): the waits, the time limits, the stops and the table are
// the same on every platform; starting, looking, signalling and reaping a child are not. For
// those three files only.
#ifndef ZRHARNESS_PLATFORM_PROCESS_OS_H_
#define ZRHARNESS_PLATFORM_PROCESS_OS_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/process.h"

namespace platform {
namespace process_os {

// One child started here and not yet reaped. The termination handlers read only id, which is
// why it is atomic (lock-free where a signal handler reads it); the other fields belong to the
// waits.
struct Slot {
  std::atomic<int64_t> id{0};  // 0: free; kTaking: a start in progress; else the child's id
  void* process = nullptr;     // Windows: the child's process handle
  void* job = nullptr;         // Windows: the job object it runs in; nullptr: none
  int64_t startMs = 0;
  int64_t deadlineMs = 0;  // 0: no time limit
  uint32_t graceMs = 1000;
  int64_t stopAskedMs = 0;  // when the child was asked to end; 0: not yet
  bool killSent = false;
  bool timedOut = false;
  // Waited for by the thread that started it (RunChildProcess), never by WaitAnyChild.
  std::atomic<bool> waitedByStarter{false};
};
constexpr int64_t kTaking = -1;

inline bool IsChild(int64_t id) { return id > 0; }

// Milliseconds of a steady clock, and a sleep; both async-signal-safe.
int64_t NowMs();
void SleepMs(int64_t ms);

// Starts program with args as options say, into slot (claimed, its limits set): on success
// calls Publish before any termination handler can see the start, and returns true; false with
// the system's reason otherwise (slot is then left to the caller).
bool Start(const std::string& program, const std::vector<std::string>& args,
           const ChildOptions& options, Slot* slot, std::string* failure);
// Enters the started child into the table: from here on the handlers and the waits see it.
// Defined in process.cpp.
void Publish(Slot* slot, int64_t id, uint32_t timeLimitMs);

// Whether the child has ended, without reaping it (its id is not reused meanwhile).
// Async-signal-safe.
bool HasEnded(const Slot& slot);
// Blocks until the child has ended, without reaping it.
void WaitUntilEnded(const Slot& slot);
// Asks the child's group to end (SIGTERM; Ctrl-Break on Windows). Async-signal-safe.
void AskGroupToStop(const Slot& slot);
// Ends the child's group at once (SIGKILL; its job terminated on Windows). Async-signal-safe.
void KillGroup(const Slot& slot);
// Reaps an ended child, after ending whatever its group still holds, and frees slot; returns
// how it ended (timedOut from slot).
ChildExit Reap(Slot& slot);

}  // namespace process_os
}  // namespace platform

#endif  // ZRHARNESS_PLATFORM_PROCESS_OS_H_
