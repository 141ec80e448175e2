#include "platform/file_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "platform/process.h"
#include "platform/testing/forked_process.h"
#include "tests/test_support.h"

namespace {

using platform::FileLock;
using platform::LockOutcome;
using testing_support::TempDir;

TEST(FileLock, ASecondProcessIsToldWhoHoldsItUntilTheHolderDies) {
  TempDir dir;
  const std::string path = dir.File("result.lock");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = platform_testing::StartForked([&] {
    FileLock lock;
    std::string text;
    const char outcome =
        lock.TryLock(path, "compare run of tests.xml", &text) == LockOutcome::kLocked ? 'L' : 'F';
    if (write(ready[1], &outcome, 1) != 1) return 1;
    for (;;) pause();  // holds the lock until killed
  });
  close(ready[1]);
  char outcome = 0;
  ASSERT_EQ(read(ready[0], &outcome, 1), 1);
  close(ready[0]);
  ASSERT_EQ(outcome, 'L');

  FileLock second;
  std::string holderText;
  EXPECT_EQ(second.TryLock(path, "another run", &holderText), LockOutcome::kHeld);
  EXPECT_EQ(holderText, "pid " + std::to_string(holder) + ": compare run of tests.xml");
  EXPECT_FALSE(second.locked());

  // A crashed holder leaves no stale lock behind.
  kill(holder, SIGKILL);
  platform_testing::WaitForked(holder);
  ASSERT_EQ(second.TryLock(path, "another run", &holderText), LockOutcome::kLocked) << holderText;
  EXPECT_TRUE(second.locked());
  EXPECT_EQ(testing_support::ReadFile(path), "pid " + std::to_string(getpid()) + ": another run\n");
}

TEST(FileLock, HeldWithinTheProcessTooAndReleasedOnDestructionWithTheRecordEmptied) {
  TempDir dir;
  const std::string path = dir.File("result.lock");
  std::string text;
  {
    FileLock first;
    ASSERT_EQ(first.TryLock(path, "first", &text), LockOutcome::kLocked) << text;
    FileLock second;
    EXPECT_EQ(second.TryLock(path, "second", &text), LockOutcome::kHeld);
    EXPECT_EQ(text, "pid " + std::to_string(getpid()) + ": first");
  }
  EXPECT_EQ(testing_support::ReadFile(path), "");
  FileLock third;
  EXPECT_EQ(third.TryLock(path, "third", &text), LockOutcome::kLocked) << text;
  third.Unlock();
  EXPECT_FALSE(third.locked());
  EXPECT_EQ(testing_support::ReadFile(path), "");
}

TEST(FileLock, AnEmptyRecordStillNamesAHolder) {
  TempDir dir;
  const std::string path = dir.File("result.lock");
  FileLock first;
  std::string text;
  ASSERT_EQ(first.TryLock(path, "", &text), LockOutcome::kLocked);
  testing_support::WriteFile(path, "");  // as in the moment between locking and recording
  FileLock second;
  EXPECT_EQ(second.TryLock(path, "second", &text), LockOutcome::kHeld);
  EXPECT_EQ(text, "another process");
}

TEST(FileLock, ChildProcessesDoNotKeepTheLock) {
  TempDir dir;
  const std::string path = dir.File("result.lock");
  std::string text;
  auto first = std::make_unique<FileLock>();
  ASSERT_EQ(first->TryLock(path, "parent", &text), LockOutcome::kLocked);
  const platform::ChildHandle child = platform::SpawnChild("sleep", {"30"});
  ASSERT_TRUE(child.started());
  first.reset();
  FileLock second;
  EXPECT_EQ(second.TryLock(path, "next", &text), LockOutcome::kLocked) << text;
  platform::StopChild(child, 200);
}

TEST(FileLock, SaysWhyTheLockFileCannotBeUsed) {
  TempDir dir;
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {{dir.File("missing/result.lock"), "No such file or directory"},
               {dir.path(), "Is a directory"}};
  for (const auto& c : cases) {
    FileLock lock;
    std::string text;
    EXPECT_EQ(lock.TryLock(c.path, "run", &text), LockOutcome::kFailed) << c.path;
    EXPECT_EQ(text, c.reason) << c.path;
    EXPECT_FALSE(lock.locked());
  }
}

}  // namespace
