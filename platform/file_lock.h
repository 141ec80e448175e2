// Exclusive locks on a lock file, so two runs never write the same results at once.
//
// The lock belongs to the FileLock object that took it and lasts until that object releases it
// or is destroyed, or the process ends in any way (the system drops it then, so a crashed run
// leaves no stale lock behind). While it holds the lock, the lock file holds the holder's process
// id and a short description, so a second run can say who is in its way. The lock file itself
// stays (emptied) when the lock is released: deleting it would let two runs lock two different
// files of the same name. Child processes do not inherit the lock.
#ifndef ZRHARNESS_PLATFORM_FILE_LOCK_H_
#define ZRHARNESS_PLATFORM_FILE_LOCK_H_

#include <string>

namespace platform {

// What TryLock found.
enum class LockOutcome {
  kLocked,  // the lock is ours now
  kHeld,    // another holder (another process, or another FileLock) has it
  kFailed,  // the lock file could not be opened or locked
};

class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Takes the lock on the file at path (created when missing) without waiting, and records
  // "pid PID: DESCRIPTION" in it. On kHeld, holderText receives what the holder recorded there
  // ("another process" when it has not recorded anything yet); on kFailed, why the lock file
  // could not be used, as the system words it. A lock this object already holds is released
  // first.
  LockOutcome TryLock(const std::string& path, const std::string& description,
                      std::string* holderText);

  // Releases the lock, if held.
  void Unlock();

  // Returns whether this object holds a lock.
  bool locked() const { return descriptor_ >= 0; }

 private:
  int descriptor_ = -1;
};

}  // namespace platform

#endif  // ZRHARNESS_PLATFORM_FILE_LOCK_H_
