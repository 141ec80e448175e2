// The system calls of platform/termination.cpp on POSIX: the handlers are signal handlers, and
// everything they call is async-signal-safe (no allocation, no stdio, getdents64 for readdir).
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "platform/termination.h"
#include "platform/termination_os.h"

namespace platform {

namespace {

const int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The layout of one entry that getdents64 returns; readdir is not async-signal-safe.
struct DirectoryEntry64 {
  uint64_t inode;
  int64_t offset;
  unsigned short length;
  unsigned char type;
  char name[1];
};

// How long an orphan's cleanup gives its owner to be gone (see OwnerGone).
constexpr int kOwnerGoneWaitMs = 250;

void OnTerminationSignal(int sig) {
  termination_os::EndChildrenAndCleanUp();
  // End by the same signal: restore its default action; it is blocked while this handler runs,
  // so raise leaves it pending and unblocking delivers it.
  struct sigaction deflt {};
  deflt.sa_handler = SIG_DFL;
  sigemptyset(&deflt.sa_mask);
  sigaction(sig, &deflt, nullptr);
  raise(sig);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, sig);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  _exit(128 + sig);
}

}  // namespace

namespace termination_os {

// A truncation, a write, a new link all move the change time.
FileMark MarkOf(const char* path) {
  FileMark mark;
  struct stat info {};
  if (lstat(path, &info) != 0) return mark;
  mark.exists = true;
  mark.device = static_cast<uint64_t>(info.st_dev);
  mark.file = static_cast<uint64_t>(info.st_ino);
  mark.size = static_cast<uint64_t>(info.st_size);
  mark.times[0] = static_cast<int64_t>(info.st_mtim.tv_sec);
  mark.times[1] = static_cast<int64_t>(info.st_mtim.tv_nsec);
  mark.times[2] = static_cast<int64_t>(info.st_ctim.tv_sec);
  mark.times[3] = static_cast<int64_t>(info.st_ctim.tv_nsec);
  return mark;
}

void RemoveFile(const char* path) { unlink(path); }

void RenameFile(const char* from, const char* to) { rename(from, to); }

void RemoveEmptyFolder(const char* path) { rmdir(path); }

// Process 1 is whom an orphan is re-parented to: it cannot be the owner that tells one.
bool CanOwn(int64_t owner) { return owner > 1; }

// Orphaned, this process was re-parented: its owner was ended. The parent-death signal comes as
// the owner's first thread ends, before its last one has and this process is re-parented: the
// owner is given a moment to be gone before it is taken to live on.
bool OwnerGone(int64_t owner) {
  for (int waited = 0; getppid() == static_cast<pid_t>(owner); waited += 5) {
    if (waited >= kOwnerGoneWaitMs) return false;
    timespec pause{0, 5 * 1000000L};
    nanosleep(&pause, nullptr);
  }
  return true;
}

}  // namespace termination_os

bool RemoveFlatFolder(const char* path) {
  const int folder = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return rmdir(path) == 0;
  alignas(8) char buffer[4096];
  for (;;) {
    const long got = syscall(SYS_getdents64, folder, buffer, sizeof buffer);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const DirectoryEntry64*>(buffer + at);
      at += entry->length;
      const char* name = entry->name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      unlinkat(folder, name, 0);
    }
  }
  close(folder);
  return rmdir(path) == 0;
}

void InstallTerminationHandlers() {
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  // One cleanup at a time: the other termination signals wait until the first one has ended us.
  sigemptyset(&action.sa_mask);
  for (int sig : kTerminationSignals) sigaddset(&action.sa_mask, sig);
  for (int sig : kTerminationSignals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &action, nullptr);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

static_assert(sizeof(sigset_t) <= 128, "TerminationSignalsKept keeps a signal mask");

TerminationSignalsKept::TerminationSignalsKept() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int sig : kTerminationSignals) sigaddset(&signals, sig);
  pthread_sigmask(SIG_BLOCK, &signals, reinterpret_cast<sigset_t*>(saved_));
}

TerminationSignalsKept::~TerminationSignalsKept() {
  pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(saved_), nullptr);
}

void KeepTerminationSignalsFromThisThread() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int sig : kTerminationSignals) sigaddset(&signals, sig);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

}  // namespace platform
