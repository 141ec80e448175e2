#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/process.h"

extern char** environ;

namespace platform {

namespace {

// One child started here and not yet reaped. The termination handlers read only pid, which is
// why it is a lock-free atomic; the other fields belong to the waits on the main thread.
struct Slot {
  std::atomic<pid_t> pid{0};  // 0: free; -1: taken by a start in progress; else the child
  int64_t startMs = 0;
  int64_t deadlineMs = 0;  // 0: no time limit
  uint32_t graceMs = 1000;
  int64_t stopAskedMs = 0;  // when SIGTERM went to the group; 0: not yet
  bool killSent = false;
  bool timedOut = false;
  // Waited for by the thread that started it (RunChildProcess), never by WaitAnyChild.
  std::atomic<bool> waitedByStarter{false};
};
static_assert(std::atomic<pid_t>::is_always_lock_free, "signal handlers read the table");

Slot slots[kMaxChildren];

int64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void SleepMs(int64_t ms) {
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

double Milliseconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
}

Slot* FindSlot(int64_t id) {
  if (id <= 0) return nullptr;
  for (Slot& slot : slots) {
    if (slot.pid.load() == static_cast<pid_t>(id)) return &slot;
  }
  return nullptr;
}

// Looks whether the child has ended without reaping it: while it is a zombie its id cannot be
// reused, so its process group may still be killed safely. Async-signal-safe.
bool HasEnded(pid_t pid) {
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return errno != EINTR;  // ECHILD: it is gone already
  }
  return info.si_pid == pid;
}

void WaitUntilEnded(pid_t pid) {
  siginfo_t info;
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
}

void AskToStop(Slot& slot, int64_t now) {
  kill(-slot.pid.load(), SIGTERM);
  slot.stopAskedMs = now;
}

// Moves a running child along its time limit: SIGTERM at the limit, SIGKILL after the grace.
void Enforce(Slot& slot, int64_t now) {
  if (slot.stopAskedMs == 0) {
    if (slot.deadlineMs != 0 && now >= slot.deadlineMs) {
      slot.timedOut = true;
      AskToStop(slot, now);
    }
  } else if (!slot.killSent && now >= slot.stopAskedMs + slot.graceMs) {
    kill(-slot.pid.load(), SIGKILL);
    slot.killSent = true;
  }
}

// Reaps an ended child, after killing whatever its process group still holds.
ChildExit Reap(Slot& slot) {
  const pid_t pid = slot.pid.load();
  ChildExit exit;
  exit.started = true;
  exit.timedOut = slot.timedOut;
  kill(-pid, SIGKILL);
  const int64_t startMs = slot.startMs;
  // Out of the table before the id is given back, so no handler can signal a reused id.
  slot.pid.store(0);
  int status = 0;
  rusage usage{};
  pid_t waited = 0;
  do {
    waited = wait4(pid, &status, 0, &usage);
  } while (waited < 0 && errno == EINTR);
  exit.wallMs = static_cast<double>(NowMs() - startMs);
  if (waited < 0) return exit;
  exit.cpuMs = Milliseconds(usage.ru_utime) + Milliseconds(usage.ru_stime);
  exit.maxRssKb = usage.ru_maxrss > 0 ? static_cast<uint64_t>(usage.ru_maxrss) : 0;
  if (WIFEXITED(status)) {
    exit.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    exit.signal = WTERMSIG(status);
    exit.status = 128 + exit.signal;
  }
  return exit;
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
      const pid_t pid = slot.pid.load();
      if (pid <= 0 || (id != 0 && pid != static_cast<pid_t>(id))) continue;
      // Another thread's RunChildProcess waits for its own child.
      if (id == 0 && slot.waitedByStarter.load()) continue;
      any = true;
      if (HasEnded(pid)) return &slot;
      Enforce(slot, now);
    }
    if (!any) return nullptr;
    if (waitMs != kWaitForever && now - start >= waitMs) return nullptr;
    int64_t sleepFor = pause;
    if (waitMs != kWaitForever) sleepFor = std::min(sleepFor, start + waitMs - now);
    SleepMs(std::max<int64_t>(sleepFor, 1));
    // Short pauses first, so quick children are collected quickly; then at most 10 ms apart.
    pause = std::min<int64_t>(pause * 2, 10);
  }
}

}  // namespace

namespace {

// Starts a child as SpawnChild does; one its starter waits for itself (waitedByStarter: the
// child of RunChildProcess, on whatever thread) is never reaped by WaitAnyChild.
ChildHandle Spawn(const std::string& program, const std::vector<std::string>& args,
                  const ChildOptions& options, bool waitedByStarter) {
  ChildHandle handle;
  std::fflush(stdout);
  int outFd = 2;
  if (options.standardOutput != nullptr) {
    std::fflush(options.standardOutput);
    outFd = fileno(options.standardOutput);
  }
  int errFd = 2;
  if (options.standardError != nullptr) {
    std::fflush(options.standardError);
    errFd = fileno(options.standardError);
  }

  Slot* slot = nullptr;
  for (Slot& candidate : slots) {
    pid_t expected = 0;
    if (candidate.pid.compare_exchange_strong(expected, -1)) {
      slot = &candidate;
      break;
    }
  }
  if (slot == nullptr) {
    handle.failure = "too many child processes running";
    return handle;
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    handle.failure = std::strerror(errno);
    slot->pid.store(0);
    return handle;
  }
  if (posix_spawnattr_init(&attributes) != 0) {
    handle.failure = std::strerror(errno);
    posix_spawn_file_actions_destroy(&actions);
    slot->pid.store(0);
    return handle;
  }
  // The null device as input: a child such as a decoder that polls its input for commands must
  // never take keys from the harness's terminal.
  if (options.standardInput != nullptr) {
    posix_spawn_file_actions_adddup2(&actions, fileno(options.standardInput), 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  // Anything the child prints on its standard output goes to standard error (or the caller's
  // file), so the harness's own report on standard output stays exactly as it prints it.
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  if (errFd != 2) posix_spawn_file_actions_adddup2(&actions, errFd, 2);

  // A group of its own, so the child and its own children can be stopped together; a clean
  // signal state, since the harness ignores SIGPIPE and a decoder must still die of it.
  sigset_t empty;
  sigset_t defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, sig);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setsigdefault(&attributes, &defaults);

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // No termination signal between the start and the entry in the table: a handler running then
  // would miss this child and leave it behind.
  sigset_t termination;
  sigset_t previous;
  sigemptyset(&termination);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&termination, sig);
  pthread_sigmask(SIG_BLOCK, &termination, &previous);
  pid_t pid = 0;
  const int spawned =
      posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  if (spawned == 0) {
    const int64_t now = NowMs();
    slot->startMs = now;
    slot->deadlineMs = options.timeLimitMs == 0 ? 0 : now + options.timeLimitMs;
    slot->graceMs = options.stopGraceMs;
    slot->stopAskedMs = 0;
    slot->killSent = false;
    slot->timedOut = false;
    slot->waitedByStarter.store(waitedByStarter);
    slot->pid.store(pid);
    handle.id = pid;
  } else {
    slot->pid.store(0);
    handle.failure = std::strerror(spawned);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return handle;
}

}  // namespace

ChildHandle SpawnChild(const std::string& program, const std::vector<std::string>& args,
                       const ChildOptions& options) {
  return Spawn(program, args, options, false);
}

bool WaitChild(const ChildHandle& child, int64_t waitMs, ChildExit* exit) {
  Slot* slot = FindSlot(child.id);
  if (slot == nullptr) {
    *exit = ChildExit();
    exit->failure = child.started() ? "not a running child process" : child.failure;
    return true;
  }
  if (waitMs == kWaitForever && slot->deadlineMs == 0 && slot->stopAskedMs == 0) {
    // Nothing to enforce: block in the system until the child ends.
    WaitUntilEnded(static_cast<pid_t>(child.id));
  } else if (WaitForEnd(child.id, waitMs) == nullptr) {
    return false;
  }
  *exit = Reap(*slot);
  return true;
}

bool WaitAnyChild(int64_t waitMs, int64_t* id, ChildExit* exit) {
  Slot* slot = WaitForEnd(0, waitMs);
  if (slot == nullptr) {
    *id = -1;
    return false;
  }
  *id = slot->pid.load();
  *exit = Reap(*slot);
  return true;
}

ChildExit StopChild(const ChildHandle& child, uint32_t graceMs) {
  Slot* slot = FindSlot(child.id);
  ChildExit exit;
  if (slot == nullptr) {
    exit.failure = child.started() ? "not a running child process" : child.failure;
    return exit;
  }
  slot->graceMs = graceMs;
  slot->deadlineMs = 0;
  if (slot->stopAskedMs == 0) AskToStop(*slot, NowMs());
  WaitForEnd(child.id, kWaitForever);
  return Reap(*slot);
}

ChildExit KillChild(const ChildHandle& child) {
  Slot* slot = FindSlot(child.id);
  ChildExit exit;
  if (slot == nullptr) {
    exit.failure = child.started() ? "not a running child process" : child.failure;
    return exit;
  }
  kill(-slot->pid.load(), SIGKILL);
  slot->killSent = true;
  slot->deadlineMs = 0;
  WaitUntilEnded(slot->pid.load());
  return Reap(*slot);
}

std::string SignalName(int signal) {
  const struct {
    int number;
    const char* name;
  } kNames[] = {{SIGABRT, "SIGABRT"}, {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"},
                {SIGFPE, "SIGFPE"},   {SIGILL, "SIGILL"},   {SIGKILL, "SIGKILL"},
                {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"},   {SIGHUP, "SIGHUP"},
                {SIGPIPE, "SIGPIPE"}, {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"},
                {SIGTRAP, "SIGTRAP"}, {SIGSYS, "SIGSYS"}};
  for (const auto& entry : kNames) {
    if (entry.number == signal) return entry.name;
  }
  return "";
}

int RunningChildCount() {
  int count = 0;
  for (const Slot& slot : slots) {
    if (slot.pid.load() > 0) ++count;
  }
  return count;
}

int64_t CurrentProcessId() { return static_cast<int64_t>(getpid()); }

void EndWithParent(int64_t expectedParent) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The parent may have ended between the start and the call above; the signal would never come.
  if (static_cast<int64_t>(getppid()) != expectedParent) kill(getpid(), SIGTERM);
}

void TerminateAllChildren(uint32_t graceMs) {
  // Only async-signal-safe calls from here on: this runs inside the termination handlers.
  for (const Slot& slot : slots) {
    const pid_t pid = slot.pid.load();
    if (pid > 0) kill(-pid, SIGTERM);
  }
  const int64_t deadline = NowMs() + graceMs;
  for (;;) {
    bool allEnded = true;
    for (const Slot& slot : slots) {
      const pid_t pid = slot.pid.load();
      if (pid > 0 && !HasEnded(pid)) allEnded = false;
    }
    if (allEnded || NowMs() >= deadline) break;
    SleepMs(5);
  }
  // Also for groups whose first process has ended: what it started may still run.
  for (const Slot& slot : slots) {
    const pid_t pid = slot.pid.load();
    if (pid > 0) kill(-pid, SIGKILL);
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
