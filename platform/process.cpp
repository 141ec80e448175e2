// Waiting for children, their time limits and their stops, the same on every platform; only the
// calls that start, look at, signal and reap a child differ (process_posix.cpp,
// process_win32.cpp).
#include "platform/process.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/process_os.h"

namespace platform {

using process_os::IsChild;
using process_os::NowMs;
using process_os::Slot;

namespace {

Slot slots[kMaxChildren];

Slot* FindSlot(int64_t id) {
  if (id <= 0) return nullptr;
  for (Slot& slot : slots) {
    if (slot.id.load() == id) return &slot;
  }
  return nullptr;
}

void AskToStop(Slot& slot, int64_t now) {
  process_os::AskGroupToStop(slot);
  slot.stopAskedMs = now;
}

// Moves a running child along its time limit: asked to end at the limit, killed after the grace.
void Enforce(Slot& slot, int64_t now) {
  if (slot.stopAskedMs == 0) {
    if (slot.deadlineMs != 0 && now >= slot.deadlineMs) {
      slot.timedOut = true;
      AskToStop(slot, now);
    }
  } else if (!slot.killSent && now >= slot.stopAskedMs + slot.graceMs) {
    process_os::KillGroup(slot);
    slot.killSent = true;
  }
}

// Waits up to waitMs for one of the children that match to end, enforcing time limits on the
// way. The child with that id only, or every child when id is 0.
Slot* WaitForEnd(int64_t id, int64_t waitMs) {
  const int64_t start = NowMs();
  int64_t pause = 1;
  for (;;) {
    const int64_t now = NowMs();
    bool any = false;
    for (Slot& slot : slots) {
      const int64_t child = slot.id.load();
      if (!IsChild(child) || (id != 0 && child != id)) continue;
      // Another thread's RunChildProcess waits for its own child.
      if (id == 0 && slot.waitedByStarter.load()) continue;
      any = true;
      if (process_os::HasEnded(slot)) return &slot;
      Enforce(slot, now);
    }
    if (!any) return nullptr;
    if (waitMs != kWaitForever && now - start >= waitMs) return nullptr;
    int64_t sleepFor = pause;
    if (waitMs != kWaitForever) sleepFor = std::min(sleepFor, start + waitMs - now);
    process_os::SleepMs(std::max<int64_t>(sleepFor, 1));
    // Short pauses first, so quick children are collected quickly; then at most 10 ms apart.
    pause = std::min<int64_t>(pause * 2, 10);
  }
}

// Starts a child as SpawnChild does; one its starter waits for itself (waitedByStarter: the
// child of RunChildProcess, on whatever thread) is never reaped by WaitAnyChild.
ChildHandle Spawn(const std::string& program, const std::vector<std::string>& args,
                  const ChildOptions& options, bool waitedByStarter) {
  ChildHandle handle;
  std::fflush(stdout);
  if (options.standardOutput != nullptr) std::fflush(options.standardOutput);
  if (options.standardError != nullptr) std::fflush(options.standardError);

  Slot* slot = nullptr;
  for (Slot& candidate : slots) {
    int64_t expected = 0;
    if (candidate.id.compare_exchange_strong(expected, process_os::kTaking)) {
      slot = &candidate;
      break;
    }
  }
  if (slot == nullptr) {
    handle.failure = "too many child processes running";
    return handle;
  }
  // Nobody reads these while the slot is being taken; Publish makes them the child's.
  slot->graceMs = options.stopGraceMs;
  slot->stopAskedMs = 0;
  slot->killSent = false;
  slot->timedOut = false;
  slot->waitedByStarter.store(waitedByStarter);
  if (!process_os::Start(program, args, options, slot, &handle.failure)) {
    slot->id.store(0);
    return handle;
  }
  handle.id = slot->id.load();
  return handle;
}

ChildExit NotAChild(const ChildHandle& child) {
  ChildExit exit;
  exit.failure = child.started() ? "not a running child process" : child.failure;
  return exit;
}

}  // namespace

void process_os::Publish(Slot* slot, int64_t id, uint32_t timeLimitMs) {
  const int64_t now = NowMs();
  slot->startMs = now;
  slot->deadlineMs = timeLimitMs == 0 ? 0 : now + timeLimitMs;
  slot->id.store(id);
}

ChildHandle SpawnChild(const std::string& program, const std::vector<std::string>& args,
                       const ChildOptions& options) {
  return Spawn(program, args, options, false);
}

bool WaitChild(const ChildHandle& child, int64_t waitMs, ChildExit* exit) {
  Slot* slot = FindSlot(child.id);
  if (slot == nullptr) {
    *exit = NotAChild(child);
    return true;
  }
  if (waitMs == kWaitForever && slot->deadlineMs == 0 && slot->stopAskedMs == 0) {
    // Nothing to enforce: block in the system until the child ends.
    process_os::WaitUntilEnded(*slot);
  } else if (WaitForEnd(child.id, waitMs) == nullptr) {
    return false;
  }
  *exit = process_os::Reap(*slot);
  return true;
}

bool WaitAnyChild(int64_t waitMs, int64_t* id, ChildExit* exit) {
  Slot* slot = WaitForEnd(0, waitMs);
  if (slot == nullptr) {
    *id = -1;
    return false;
  }
  *id = slot->id.load();
  *exit = process_os::Reap(*slot);
  return true;
}

ChildExit StopChild(const ChildHandle& child, uint32_t graceMs) {
  Slot* slot = FindSlot(child.id);
  if (slot == nullptr) return NotAChild(child);
  slot->graceMs = graceMs;
  slot->deadlineMs = 0;
  if (slot->stopAskedMs == 0) AskToStop(*slot, NowMs());
  WaitForEnd(child.id, kWaitForever);
  return process_os::Reap(*slot);
}

ChildExit KillChild(const ChildHandle& child) {
  Slot* slot = FindSlot(child.id);
  if (slot == nullptr) return NotAChild(child);
  slot->deadlineMs = 0;
  process_os::KillGroup(*slot);
  slot->killSent = true;
  process_os::WaitUntilEnded(*slot);
  return process_os::Reap(*slot);
}

int RunningChildCount() {
  int count = 0;
  for (const Slot& slot : slots) {
    if (IsChild(slot.id.load())) ++count;
  }
  return count;
}

void TerminateAllChildren(uint32_t graceMs) {
  // Only async-signal-safe calls from here on: this runs inside the termination handlers (on
  // Windows on the console control handler's thread, while the main thread may be waiting). It
  // only signals, and leaves every slot to the waits.
  for (const Slot& slot : slots) {
    if (IsChild(slot.id.load())) process_os::AskGroupToStop(slot);
  }
  const int64_t deadline = NowMs() + graceMs;
  for (;;) {
    bool allEnded = true;
    for (const Slot& slot : slots) {
      if (IsChild(slot.id.load()) && !process_os::HasEnded(slot)) allEnded = false;
    }
    if (allEnded || NowMs() >= deadline) break;
    process_os::SleepMs(5);
  }
  // Also for groups whose first process has ended: what it started may still run.
  for (const Slot& slot : slots) {
    if (IsChild(slot.id.load())) process_os::KillGroup(slot);
  }
  // A killed child may be inside a call that makes a file until it has ended (the kill is
  // asynchronous); the cleanups that follow remove what it left only once it can make nothing
  // more. Killed, it ends at once but for its turn on a processor: bounded all the same.
  const int64_t killedBy = NowMs() + graceMs;
  for (;;) {
    bool allEnded = true;
    for (const Slot& slot : slots) {
      if (IsChild(slot.id.load()) && !process_os::HasEnded(slot)) allEnded = false;
    }
    if (allEnded || NowMs() >= killedBy) break;
    process_os::SleepMs(1);
  }
}

ChildExit RunChildProcess(const std::string& program, const std::vector<std::string>& args) {
  return RunChildProcess(program, args, ChildOptions());
}

ChildExit RunChildProcess(const std::string& program, const std::vector<std::string>& args,
                          const ChildOptions& options) {
  const ChildHandle child = Spawn(program, args, options, true);
  ChildExit exit;
  if (!child.started()) {
    exit.failure = child.failure;
    return exit;
  }
  WaitChild(child, kWaitForever, &exit);
  return exit;
}

}  // namespace platform
