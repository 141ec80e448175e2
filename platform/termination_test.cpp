#include "platform/termination.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/testing/forked_process.h"
#include "tests/test_support.h"

namespace {

using platform_testing::StartForked;
using platform_testing::WaitForked;
using platform_testing::WaitForPids;
using platform_testing::WaitUntilGone;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(TerminationHandlers, EndEveryChildRunTheCleanupsAndDieOfTheSameSignal) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    TempDir dir;
    const std::string stubborn = dir.File("stubborn.pids");
    const std::string waited = dir.File("waited.pids");
    WriteFile(dir.File("run.lock"), "pid 1");
    WriteFile(dir.File("table.csv.partial"), "head\n");
    WriteFile(dir.File("kept"), "");
    // The harness's stand-in: one child that ignores SIGTERM running beside, one waited for.
    const pid_t harness = StartForked([&] {
      platform::InstallTerminationHandlers();
      platform::AddCleanupDelete(dir.File("run.lock"));
      platform::AddCleanupRename(dir.File("table.csv.partial"), dir.File("table.csv.interrupted"));
      platform::CancelCleanup(platform::AddCleanupDelete(dir.File("kept")));
      const platform::ChildHandle side = platform::SpawnChild(
          "sh", {"-c", "trap '' TERM; echo $$ > \"$0\"; exec sleep 30", stubborn});
      if (!side.started()) return 20;
      platform::RunChildProcess(
          "sh", {"-c", "echo $$ > \"$0\"; sleep 30 & echo $! >> \"$0\"; wait", waited});
      return 21;  // reached only when the signal did not end the run
    });
    ASSERT_GT(harness, 0);
    std::vector<pid_t> children = WaitForPids(stubborn, 1);
    const std::vector<pid_t> more = WaitForPids(waited, 2);
    children.insert(children.end(), more.begin(), more.end());
    ASSERT_EQ(children.size(), 3u) << sig;

    ASSERT_EQ(kill(harness, sig), 0);
    const int status = WaitForked(harness);
    ASSERT_TRUE(WIFSIGNALED(status)) << sig << " status " << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    for (pid_t child : children) EXPECT_TRUE(WaitUntilGone(child)) << sig << " left " << child;
    EXPECT_FALSE(platform::PathExists(dir.File("run.lock"))) << sig;
    EXPECT_FALSE(platform::PathExists(dir.File("table.csv.partial"))) << sig;
    EXPECT_EQ(testing_support::ReadFile(dir.File("table.csv.interrupted")), "head\n") << sig;
    EXPECT_TRUE(platform::PathExists(dir.File("kept"))) << sig;
  }
}

// A batch that had to kill a row removes the row's files, and only what the row wrote: a file
// another run finished at the same name stays.
TEST(TerminationHandlers, DeleteOnlyTheFilesWrittenSinceTheyWereRegistered) {
  TempDir dir;
  WriteFile(dir.File("finished"), "a whole bitstream");
  WriteFile(dir.File("rewritten"), "a whole bitstream");
  WriteFile(dir.File("taken"), "a whole bitstream");
  const pid_t harness = StartForked([&] {
    platform::InstallTerminationHandlers();
    platform::AddCleanupDeleteIfChanged(dir.File("finished"));
    platform::AddCleanupDeleteIfChanged(dir.File("rewritten"));
    platform::AddCleanupDeleteIfChanged(dir.File("made"));
    const int taken = platform::AddCleanupDeleteIfChanged(dir.File("taken"));
    WriteFile(dir.File("rewritten"), "part");
    WriteFile(dir.File("made"), "part");
    WriteFile(dir.File("taken"), "part");
    // Carried out at once, as for a row ended without a signal; not again at the signal.
    platform::RunCleanupNow(taken);
    if (platform::PathExists(dir.File("taken"))) return 20;
    WriteFile(dir.File("taken"), "the next row's");
    kill(getpid(), SIGTERM);
    return 21;
  });
  ASSERT_GT(harness, 0);
  const int status = WaitForked(harness);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(testing_support::ReadFile(dir.File("finished")), "a whole bitstream");
  EXPECT_FALSE(platform::PathExists(dir.File("rewritten")));
  EXPECT_FALSE(platform::PathExists(dir.File("made")));
  EXPECT_EQ(testing_support::ReadFile(dir.File("taken")), "the next row's");
}

TEST(TerminationHandlers, KeepASignalTheHarnessWasStartedWithIgnored) {
  const pid_t harness = StartForked([]() -> int {
    signal(SIGHUP, SIG_IGN);  // as under nohup
    platform::InstallTerminationHandlers();
    for (;;) pause();
  });
  ASSERT_GT(harness, 0);
  usleep(100000);
  kill(harness, SIGHUP);
  usleep(100000);
  EXPECT_FALSE(platform_testing::ProcessGone(harness));
  kill(harness, SIGTERM);
  const int status = WaitForked(harness);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST(TerminationHandlers, AClosedPipeFailsTheWriteButChildrenStillDieOfSigpipe) {
  TempDir dir;
  const std::string status = dir.File("status");
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  close(pipeFds[0]);  // the reader has gone, as after "| head -1"
  const pid_t harness = StartForked([&] {
    platform::InstallTerminationHandlers();
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    if (write(pipeFds[1], "row\n", 4) != -1 || errno != EPIPE) return 30;
    std::FILE* out = platform::OpenFile(status, "w");
    platform::ChildOptions options;
    options.standardOutput = out;
    const platform::ChildExit exit =
        platform::RunChildProcess("cat", {"/proc/self/status"}, options);
    std::fclose(out);
    return exit.status == 0 ? 0 : 31;
  });
  close(pipeFds[1]);
  const int result = WaitForked(harness);
  ASSERT_TRUE(WIFEXITED(result)) << result;
  ASSERT_EQ(WEXITSTATUS(result), 0);
  // The child's signal state: nothing ignored or blocked that it did not choose itself.
  std::istringstream lines(testing_support::ReadFile(status));
  std::string line;
  unsigned long long ignored = ~0ull;
  unsigned long long blockedMask = ~0ull;
  while (std::getline(lines, line)) {
    if (line.rfind("SigIgn:", 0) == 0) ignored = std::stoull(line.substr(7), nullptr, 16);
    if (line.rfind("SigBlk:", 0) == 0) blockedMask = std::stoull(line.substr(7), nullptr, 16);
  }
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u);
  EXPECT_EQ(blockedMask, 0u);
}

TEST(CleanupActions, RefuseTooLongPathsAndAFullTable) {
  EXPECT_EQ(platform::AddCleanupDelete(std::string(platform::kMaxCleanupPathBytes + 1, 'x')), -1);
  std::vector<int> handles;
  for (int i = 0; i < platform::kMaxCleanupActions; ++i) {
    handles.push_back(platform::AddCleanupDelete("/nonexistent/" + std::to_string(i)));
    EXPECT_GE(handles.back(), 0);
  }
  EXPECT_EQ(platform::AddCleanupRename("/nonexistent/a", "/nonexistent/b"), -1);
  for (int handle : handles) platform::CancelCleanup(handle);
  const int again = platform::AddCleanupDelete("/nonexistent/again");
  EXPECT_GE(again, 0);
  platform::CancelCleanup(again);
  platform::CancelCleanup(-1);
}

}  // namespace
