// The system calls of platform/process.cpp on POSIX: a child is started with posix_spawnp in a
// process group of its own, looked at with waitid and reaped with wait4.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/process.h"
#include "platform/process_os.h"

extern char** environ;

namespace platform {

namespace process_os {

static_assert(std::atomic<int64_t>::is_always_lock_free, "signal handlers read the table");

namespace {

pid_t Pid(const Slot& slot) { return static_cast<pid_t>(slot.id.load()); }

double Milliseconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
}

}  // namespace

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

// While the child is a zombie its id cannot be reused, so its process group may still be
// killed safely.
bool HasEnded(const Slot& slot) {
  const pid_t pid = Pid(slot);
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return errno != EINTR;  // ECHILD: it is gone already
  }
  return info.si_pid == pid;
}

void WaitUntilEnded(const Slot& slot) {
  siginfo_t info;
  while (waitid(P_PID, static_cast<id_t>(Pid(slot)), &info, WEXITED | WNOWAIT) != 0 &&
         errno == EINTR) {
  }
}

void AskGroupToStop(const Slot& slot) { kill(-Pid(slot), SIGTERM); }

void KillGroup(const Slot& slot) { kill(-Pid(slot), SIGKILL); }

ChildExit Reap(Slot& slot) {
  const pid_t pid = Pid(slot);
  ChildExit exit;
  exit.started = true;
  exit.timedOut = slot.timedOut;
  kill(-pid, SIGKILL);
  const int64_t startMs = slot.startMs;
  // Out of the table before the id is given back, so no handler can signal a reused id.
  slot.id.store(0);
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

bool Start(const std::string& program, const std::vector<std::string>& args,
           const ChildOptions& options, Slot* slot, std::string* failure) {
  const int outFd = options.standardOutput != nullptr ? fileno(options.standardOutput) : 2;
  const int errFd = options.standardError != nullptr ? fileno(options.standardError) : 2;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    *failure = std::strerror(errno);
    return false;
  }
  if (posix_spawnattr_init(&attributes) != 0) {
    *failure = std::strerror(errno);
    posix_spawn_file_actions_destroy(&actions);
    return false;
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
    Publish(slot, pid, options.timeLimitMs);
  } else {
    *failure = std::strerror(spawned);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0;
}

}  // namespace process_os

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

int64_t CurrentProcessId() { return static_cast<int64_t>(getpid()); }

void EndWithParent(int64_t expectedParent) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The parent may have ended between the start and the call above; the signal would never come.
  if (static_cast<int64_t>(getppid()) != expectedParent) kill(getpid(), SIGTERM);
}

}  // namespace platform
