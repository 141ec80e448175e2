// Child processes: start a program found by the platform's program search with an argument
// vector (no command interpreter in between, so every argument reaches the program unchanged),
// wait for it with an optional time limit, and learn how it ended and how much CPU time it used.
//
// Each child starts in a process group of its own, so stopping it also stops whatever it started
// in turn, and so the group is what the termination handlers (termination.h) end when the harness
// itself is interrupted. This layer keeps a table of the children it started and has not yet
// reaped; a child is reaped only by the wait functions here, and whatever its group still holds
// when the child has ended is killed then, so no process outlives its row.
//
// The child's standard input is the null device (unless the caller names a file for it), so a
// child never reads the harness's terminal.
// Its standard output is joined to the harness's standard error unless the caller names a file
// for it, so the harness's standard output carries only the harness's own report; its standard
// error is the harness's standard error. It starts with no signal blocked and with the default
// action for SIGPIPE, SIGINT, SIGTERM and SIGHUP, whatever the harness itself ignores.
#ifndef ZRHARNESS_PLATFORM_PROCESS_H_
#define ZRHARNESS_PLATFORM_PROCESS_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// How a child process ended.
struct ChildExit {
  bool started = false;   // false: the program could not be started (see failure)
  int status = -1;        // exit status when started; 128 + signal number when killed by a signal
  std::string failure;    // why it could not be started, as the system words it
  int signal = 0;         // the signal that ended it; 0 when it exited by itself
  bool timedOut = false;  // it was still running when its time limit passed, and was stopped
  double cpuMs = 0;       // CPU time (user + system) of the child and the children it waited for
  double wallMs = 0;      // time from the start to the end of the child
  uint64_t maxRssKb = 0;  // peak resident memory of the child or of the largest child it waited for
};

// How to start a child. The defaults give the behaviour described at the top.
struct ChildOptions {
  // Stops the child when it runs longer than this many milliseconds; 0 is no limit.
  uint32_t timeLimitMs = 0;
  // Waits this long after asking a child to stop (SIGTERM) before killing it (SIGKILL).
  uint32_t stopGraceMs = 1000;
  // Receives the child's standard output (flushed before the start); nullptr joins it to the
  // harness's standard error. The caller keeps the file and closes it.
  std::FILE* standardOutput = nullptr;
  // Receives the child's standard error (flushed before the start); nullptr leaves it the
  // harness's standard error. The caller keeps the file and closes it.
  std::FILE* standardError = nullptr;
  // Becomes the child's standard input (read from its start); nullptr gives it the null device.
  // The caller keeps the file and closes it.
  std::FILE* standardInput = nullptr;
};

// The most children this layer tracks at once; SpawnChild refuses more.
constexpr int kMaxChildren = 256;

// A child started by SpawnChild, until a wait function has reported its end.
struct ChildHandle {
  int64_t id = -1;      // the process id; -1 when the child did not start
  std::string failure;  // why it did not start, as the system words it
  bool started() const { return id > 0; }
};

// Waits as long as it takes.
constexpr int64_t kWaitForever = -1;

// Runs program (a bare name is searched for on PATH) with args as its arguments, and waits until
// it has ended. Flushes the harness's standard output first, so text printed before the child
// starts stays before anything the child writes.
ChildExit RunChildProcess(const std::string& program, const std::vector<std::string>& args);

// Runs program as above with the given options, and waits until it has ended or been stopped at
// its time limit.
ChildExit RunChildProcess(const std::string& program, const std::vector<std::string>& args,
                          const ChildOptions& options);

// Starts program with args and returns at once; the child runs until a wait function reports its
// end. Flushes the harness's standard output first. The time limit of options counts from now
// and is enforced while the caller waits (WaitChild, WaitAnyChild).
ChildHandle SpawnChild(const std::string& program, const std::vector<std::string>& args,
                       const ChildOptions& options = ChildOptions());

// Waits up to waitMs milliseconds (0: only looks; kWaitForever) for child to end. Returns true
// and fills exit when it has ended (the child is reaped, the handle is spent); returns false when
// it is still running. A handle that is not a running child of this layer gives true with
// exit->started false.
bool WaitChild(const ChildHandle& child, int64_t waitMs, ChildExit* exit);

// Waits up to waitMs milliseconds (0: only looks; kWaitForever) for any child started by
// SpawnChild to end. Returns true with its id and exit when one has; false when none ended in
// time or none is running. Children started by other code are never reaped here, nor those of
// RunChildProcess, whose caller (on this thread or another) waits for them itself.
bool WaitAnyChild(int64_t waitMs, int64_t* id, ChildExit* exit);

// Stops child now, as at a time limit: asks its process group to end, kills it after the grace
// time, and reaps it. Returns how it ended, with timedOut false.
ChildExit StopChild(const ChildHandle& child, uint32_t graceMs = 1000);

// Ends child at once, without asking (SIGKILL to its process group; on Windows its job is
// terminated), so no handler of its own runs, and reaps it. For a child that is known to be stuck
// and whose own cleanup must not run. Returns how it ended.
ChildExit KillChild(const ChildHandle& child);

// Returns the name of a signal a child can die of ("SIGABRT", "SIGSEGV", ...), or "" for one
// without a name here.
std::string SignalName(int signal);

// Returns how many children started here have not been reaped yet.
int RunningChildCount();

// Returns this process's id.
int64_t CurrentProcessId();

// For a process that must not outlive the one that started it (expectedParent): the system sends
// it SIGTERM when that process ends, however it ends (even killed outright), so its termination
// handlers stop its own children and remove its files. When the parent has ended already, before
// this call, the SIGTERM comes at once.
void EndWithParent(int64_t expectedParent);

// Ends the process group of every child started here and not yet reaped: SIGTERM, then SIGKILL
// after graceMs for groups whose first process has not ended. Reaps nothing, so it may run in a
// signal handler (it is async-signal-safe); the children stay in the table for the waits.
void TerminateAllChildren(uint32_t graceMs);

}  // namespace platform

#endif  // ZRHARNESS_PLATFORM_PROCESS_H_
