#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/process.h"
#include "platform/termination.h"

namespace platform {

namespace {

// Long enough for a decoder to close its output; short enough that Ctrl-C feels immediate.
std::atomic<uint32_t> childGraceMs{1000};

enum State : int { kFree = 0, kFilling, kDelete, kRename, kRemoveFolder, kRemoveEmptyFolder };

// The handler reads a slot only while its state says it is complete; the paths are written
// before that state is published.
struct CleanupSlot {
  std::atomic<int> state{kFree};
  char from[kMaxCleanupPathBytes + 1];
  char to[kMaxCleanupPathBytes + 1];
};
static_assert(std::atomic<int>::is_always_lock_free, "signal handlers read the table");

CleanupSlot cleanups[kMaxCleanupActions];

const int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The layout of one entry that getdents64 returns; readdir is not async-signal-safe.
struct DirectoryEntry64 {
  uint64_t inode;
  int64_t offset;
  unsigned short length;
  unsigned char type;
  char name[1];
};

}  // namespace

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

namespace {

void RunCleanups() {
  for (CleanupSlot& slot : cleanups) {
    const int state = slot.state.load();
    if (state == kDelete) {
      unlink(slot.from);
    } else if (state == kRename) {
      rename(slot.from, slot.to);
    } else if (state == kRemoveFolder) {
      RemoveFlatFolder(slot.from);
    } else if (state == kRemoveEmptyFolder) {
      rmdir(slot.from);
    }
  }
}

void OnTerminationSignal(int sig) {
  TerminateAllChildren(childGraceMs.load());
  RunCleanups();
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

void SetChildGraceMs(uint32_t graceMs) { childGraceMs.store(graceMs); }

int AddCleanupDelete(const std::string& path) { return AddCleanup(kDelete, path, ""); }

int AddCleanupRename(const std::string& from, const std::string& to) {
  return AddCleanup(kRename, from, to);
}

int AddCleanupRemoveFolder(const std::string& path) { return AddCleanup(kRemoveFolder, path, ""); }

int AddCleanupRemoveEmptyFolder(const std::string& path) {
  return AddCleanup(kRemoveEmptyFolder, path, "");
}

void CancelCleanup(int handle) {
  if (handle < 0 || handle >= kMaxCleanupActions) return;
  cleanups[handle].state.store(kFree);
}

void KeepTerminationSignalsFromThisThread() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

}  // namespace platform
