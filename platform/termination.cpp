// The table of cleanup actions and what each one does, the same on every platform; only the
// calls that look at, remove and rename files, tell whether an owner is gone and end the harness
// differ (termination_posix.cpp, termination_win32.cpp).
#include "platform/termination.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/process.h"
#include "platform/termination_os.h"

namespace platform {

using termination_os::FileMark;
using termination_os::MarkOf;

namespace {

// Long enough for a decoder to close its output; short enough that Ctrl-C feels immediate.
std::atomic<uint32_t> childGraceMs{1000};

enum State : int {
  kFree = 0,
  kFilling,
  kDelete,
  kDeleteIfChanged,
  kRename,
  kRemoveFolder,
  kRemoveEmptyFolder,
  kRemoveFolderOfParent
};

bool SameMark(const FileMark& a, const FileMark& b) {
  if (a.exists != b.exists || a.device != b.device || a.file != b.file || a.size != b.size) {
    return false;
  }
  for (int i = 0; i < 4; ++i) {
    if (a.times[i] != b.times[i]) return false;
  }
  return true;
}

// The handler reads a slot only while its state says it is complete; the paths are written
// before that state is published.
struct CleanupSlot {
  std::atomic<int> state{kFree};
  FileMark mark;      // kDeleteIfChanged: the file as it was when registered
  int64_t owner = 0;  // kRemoveFolderOfParent: the parent that owns the folder
  char from[kMaxCleanupPathBytes + 1];
  char to[kMaxCleanupPathBytes + 1];
};
static_assert(std::atomic<int>::is_always_lock_free, "signal handlers read the table");

CleanupSlot cleanups[kMaxCleanupActions];

void RunCleanup(CleanupSlot& slot) {
  const int state = slot.state.load();
  if (state == kDelete) {
    termination_os::RemoveFile(slot.from);
  } else if (state == kDeleteIfChanged) {
    const FileMark now = MarkOf(slot.from);
    if (now.exists && !SameMark(now, slot.mark)) termination_os::RemoveFile(slot.from);
  } else if (state == kRename) {
    termination_os::RenameFile(slot.from, slot.to);
  } else if (state == kRemoveFolder) {
    RemoveFlatFolder(slot.from);
  } else if (state == kRemoveEmptyFolder) {
    termination_os::RemoveEmptyFolder(slot.from);
  } else if (state == kRemoveFolderOfParent) {
    // Its owner was ended without its own cleanup, maybe between making a file here and taking
    // its name away again: nobody else is left to remove what is in the folder.
    if (termination_os::OwnerGone(slot.owner)) {
      RemoveFlatFolder(slot.from);
    } else {
      termination_os::RemoveEmptyFolder(slot.from);
    }
  }
}

int AddCleanup(State kind, const std::string& from, const std::string& to, int64_t owner = 0) {
  if (from.size() > static_cast<size_t>(kMaxCleanupPathBytes) ||
      to.size() > static_cast<size_t>(kMaxCleanupPathBytes)) {
    return -1;
  }
  for (int i = 0; i < kMaxCleanupActions; ++i) {
    int expected = kFree;
    if (!cleanups[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(cleanups[i].from, from.c_str(), from.size() + 1);
    std::memcpy(cleanups[i].to, to.c_str(), to.size() + 1);
    cleanups[i].mark = kind == kDeleteIfChanged ? MarkOf(cleanups[i].from) : FileMark();
    cleanups[i].owner = owner;
    cleanups[i].state.store(kind);
    return i;
  }
  return -1;
}

}  // namespace

namespace termination_os {

void EndChildrenAndCleanUp() {
  TerminateAllChildren(childGraceMs.load());
  for (CleanupSlot& slot : cleanups) RunCleanup(slot);
}

}  // namespace termination_os

void SetChildGraceMs(uint32_t graceMs) { childGraceMs.store(graceMs); }

int AddCleanupDelete(const std::string& path) { return AddCleanup(kDelete, path, ""); }

int AddCleanupDeleteIfChanged(const std::string& path) {
  return AddCleanup(kDeleteIfChanged, path, "");
}

int AddCleanupRename(const std::string& from, const std::string& to) {
  return AddCleanup(kRename, from, to);
}

int AddCleanupRemoveFolder(const std::string& path) { return AddCleanup(kRemoveFolder, path, ""); }

int AddCleanupRemoveEmptyFolder(const std::string& path) {
  return AddCleanup(kRemoveEmptyFolder, path, "");
}

int AddCleanupRemoveFolderOfParent(const std::string& path, int64_t owner) {
  if (!termination_os::CanOwn(owner)) return -1;
  return AddCleanup(kRemoveFolderOfParent, path, "", owner);
}

void CancelCleanup(int handle) {
  if (handle < 0 || handle >= kMaxCleanupActions) return;
  cleanups[handle].state.store(kFree);
}

void RunCleanupNow(int handle) {
  if (handle < 0 || handle >= kMaxCleanupActions) return;
  RunCleanup(cleanups[handle]);
  cleanups[handle].state.store(kFree);
}

}  // namespace platform
