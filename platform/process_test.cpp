#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/testing/forked_process.h"
#include "tests/test_support.h"

namespace {

TEST(RunChildProcess, PassesEachArgumentUnchangedWithoutAShell) {
  testing_support::TempDir dir;
  const std::string odd = dir.File("a b 'c' \"d\"; $(touch PWNED) `touch PWNED2` | > * ?");
  const platform::ChildExit exit = platform::RunChildProcess("touch", {odd});
  ASSERT_TRUE(exit.started) << exit.failure;
  EXPECT_EQ(exit.status, 0);
  EXPECT_TRUE(testing_support::FileExists(odd));
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
  EXPECT_FALSE(testing_support::FileExists("PWNED"));
}

TEST(RunChildProcess, ReportsExitStatusAndSignals) {
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {{{"-c", "exit 0"}, 0},
               {{"-c", "exit 3"}, 3},
               {{"-c", "exit 255"}, 255},
               {{"-c", "kill -9 $$"}, 128 + 9}};
  for (const auto& c : cases) {
    const platform::ChildExit exit = platform::RunChildProcess("sh", c.args);
    ASSERT_TRUE(exit.started) << exit.failure;
    EXPECT_EQ(exit.status, c.status) << c.args[1];
  }
}

// A child run on another thread is that thread's to wait for: a WaitAnyChild meanwhile (rows at
// once) reaps only the children of SpawnChild, and each side gets its own child's status.
TEST(RunChildProcess, OnAnotherThreadIsNeverReapedByWaitAnyChild) {
  // A time limit, as the decoder's version has: both sides then look at the children in turn.
  platform::ChildOptions limited;
  limited.timeLimitMs = 10000;
  for (int round = 0; round < 4; ++round) {
    platform::ChildExit own;
    // The other thread's child ends first.
    std::thread asking([&own, &limited] {
      own = platform::RunChildProcess("sh", {"-c", "sleep 0.05; exit 7"}, limited);
    });
    const platform::ChildHandle spawned = platform::SpawnChild("sh", {"-c", "sleep 0.3; exit 3"});
    ASSERT_TRUE(spawned.started());
    int64_t id = 0;
    platform::ChildExit any;
    ASSERT_TRUE(platform::WaitAnyChild(platform::kWaitForever, &id, &any));
    EXPECT_EQ(id, spawned.id);
    EXPECT_EQ(any.status, 3);
    asking.join();
    EXPECT_EQ(own.status, 7);
  }
}

TEST(RunChildProcess, NamesWhyAMissingProgramCannotStart) {
  const platform::ChildExit exit =
      platform::RunChildProcess("zrharness-no-such-program-anywhere", {});
  EXPECT_FALSE(exit.started);
  EXPECT_EQ(exit.failure, "No such file or directory");
}

TEST(RunChildProcess, GivesTheChildNoInputAndKeepsOurStandardOutputClean) {
  // Input is the null device: reading it ends at once. What the child prints on its standard
  // output arrives on standard error, so ours keeps only what we print.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const platform::ChildExit exit = platform::RunChildProcess(
      "sh", {"-c",
             "if read line; then echo got-input; fi; echo to-out; echo to-err >&2; "
             "[ \"$(readlink /proc/self/fd/0)\" = /dev/null ]"});
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(exit.started) << exit.failure;
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "to-out\nto-err\n");
}

}  // namespace

namespace {

using platform_testing::WaitForPids;
using platform_testing::WaitUntilGone;

// A shell script that records its own id and that of a background sleep in the file given as
// $0, and then waits for the sleep.
const char kSleepInBackground[] = "echo $$ > \"$0\"; sleep 30 & echo $! >> \"$0\"; wait";

TEST(RunChildProcess, StopsTheChildAndItsGroupAtTheTimeLimit) {
  const struct {
    const char* name;
    std::string script;
    uint32_t limitMs;
    int signal;
    bool timedOut;
  } cases[] = {
      {"ends when asked", kSleepInBackground, 200, SIGTERM, true},
      {"ignores the request", "trap '' TERM; echo $$ > \"$0\"; sleep 30 & echo $! >> \"$0\"; wait",
       200, SIGKILL, true},
      {"ends in time", "echo $$ > \"$0\"; echo $$ >> \"$0\"", 5000, 0, false},
  };
  for (const auto& c : cases) {
    testing_support::TempDir dir;
    const std::string pidFile = dir.File("pids");
    platform::ChildOptions options;
    options.timeLimitMs = c.limitMs;
    options.stopGraceMs = 300;
    const auto start = std::chrono::steady_clock::now();
    const platform::ChildExit exit =
        platform::RunChildProcess("sh", {"-c", c.script, pidFile}, options);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(exit.started) << c.name << ": " << exit.failure;
    EXPECT_EQ(exit.timedOut, c.timedOut) << c.name;
    EXPECT_EQ(exit.signal, c.signal) << c.name;
    EXPECT_EQ(exit.status, c.signal == 0 ? 0 : 128 + c.signal) << c.name;
    EXPECT_LT(elapsed, std::chrono::seconds(10)) << c.name;
    EXPECT_GE(exit.wallMs, c.timedOut ? c.limitMs : 0) << c.name;
    for (pid_t pid : WaitForPids(pidFile, 2)) EXPECT_TRUE(WaitUntilGone(pid)) << c.name << pid;
  }
}

TEST(RunChildProcess, KillsWhatAnEndedChildLeftRunning) {
  testing_support::TempDir dir;
  const std::string pidFile = dir.File("pids");
  const platform::ChildExit exit =
      platform::RunChildProcess("sh", {"-c", "sleep 30 & echo $! > \"$0\"", pidFile});
  ASSERT_TRUE(exit.started) << exit.failure;
  EXPECT_EQ(exit.status, 0);
  const std::vector<pid_t> pids = WaitForPids(pidFile, 1);
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_TRUE(WaitUntilGone(pids[0]));
}

TEST(RunChildProcess, ReportsTheChildsCpuTimeNotItsWallTime) {
  const platform::ChildExit busy =
      platform::RunChildProcess("sh", {"-c", "i=0; while [ $i -lt 300000 ]; do i=$((i+1)); done"});
  const platform::ChildExit idle = platform::RunChildProcess("sleep", {"0.3"});
  ASSERT_TRUE(busy.started && idle.started);
  EXPECT_GT(busy.cpuMs, 20.0);
  EXPECT_LE(busy.cpuMs, busy.wallMs + 20.0);
  EXPECT_GE(idle.wallMs, 290.0);
  EXPECT_LT(idle.cpuMs, 100.0);
}

TEST(RunChildProcess, SendsStandardOutputToTheGivenFile) {
  testing_support::TempDir dir;
  std::string reason;
  std::FILE* out = platform::OpenFile(dir.File("out"), "w+", &reason);
  ASSERT_NE(out, nullptr) << reason;
  std::fputs("before\n", out);  // still buffered: must land before the child's text
  testing::internal::CaptureStderr();
  platform::ChildOptions options;
  options.standardOutput = out;
  const platform::ChildExit exit =
      platform::RunChildProcess("sh", {"-c", "echo to-out; echo to-err >&2"}, options);
  const std::string err = testing::internal::GetCapturedStderr();
  std::fclose(out);
  ASSERT_TRUE(exit.started) << exit.failure;
  EXPECT_EQ(testing_support::ReadFile(dir.File("out")), "before\nto-out\n");
  EXPECT_EQ(err, "to-err\n");
}

TEST(SpawnChild, RunsChildrenAtOnceAndWaitAnyChildCollectsThemAsTheyEnd) {
  testing_support::TempDir dir;
  const struct {
    const char* sleep;
    int status;
  } rows[] = {{"0.6", 1}, {"0.1", 2}, {"0.35", 3}};
  std::vector<platform::ChildHandle> handles;
  std::vector<std::FILE*> outputs;
  for (const auto& row : rows) {
    outputs.push_back(platform::OpenFile(dir.File("row" + std::to_string(row.status)), "w"));
    ASSERT_NE(outputs.back(), nullptr);
    platform::ChildOptions options;
    options.standardOutput = outputs.back();
    handles.push_back(platform::SpawnChild(
        "sh",
        {"-c", "sleep \"$0\"; echo row \"$1\"; exit \"$1\"", row.sleep, std::to_string(row.status)},
        options));
    ASSERT_TRUE(handles.back().started()) << handles.back().failure;
  }
  for (std::FILE* file : outputs) std::fclose(file);
  EXPECT_EQ(platform::RunningChildCount(), 3);

  std::vector<int> order;
  for (int i = 0; i < 3; ++i) {
    int64_t id = 0;
    platform::ChildExit exit;
    ASSERT_TRUE(platform::WaitAnyChild(platform::kWaitForever, &id, &exit));
    const int row = exit.status;
    ASSERT_GE(row, 1);
    ASSERT_LE(row, 3);
    EXPECT_EQ(id, handles[static_cast<size_t>(row - 1)].id);
    EXPECT_FALSE(exit.timedOut);
    order.push_back(row);
  }
  EXPECT_EQ(order, (std::vector<int>{2, 3, 1}));
  for (const auto& row : rows) {
    EXPECT_EQ(testing_support::ReadFile(dir.File("row" + std::to_string(row.status))),
              "row " + std::to_string(row.status) + "\n");
  }
  int64_t id = 0;
  platform::ChildExit exit;
  EXPECT_FALSE(platform::WaitAnyChild(platform::kWaitForever, &id, &exit));  // none left
  EXPECT_EQ(id, -1);
  EXPECT_EQ(platform::RunningChildCount(), 0);
}

TEST(SpawnChild, WaitingLooksWithoutBlockingAndStopChildEndsTheChild) {
  const platform::ChildHandle child = platform::SpawnChild("sleep", {"30"});
  ASSERT_TRUE(child.started()) << child.failure;
  platform::ChildExit exit;
  EXPECT_FALSE(platform::WaitChild(child, 0, &exit));
  EXPECT_FALSE(platform::WaitChild(child, 50, &exit));
  int64_t id = 0;
  EXPECT_FALSE(platform::WaitAnyChild(50, &id, &exit));
  exit = platform::StopChild(child, 300);
  EXPECT_TRUE(exit.started);
  EXPECT_FALSE(exit.timedOut);
  EXPECT_EQ(exit.signal, SIGTERM);
  EXPECT_TRUE(WaitUntilGone(static_cast<pid_t>(child.id)));
  // The handle is spent.
  EXPECT_TRUE(platform::WaitChild(child, 0, &exit));
  EXPECT_FALSE(exit.started);
}

TEST(SpawnChild, WaitAnyChildEnforcesTimeLimits) {
  platform::ChildOptions options;
  options.timeLimitMs = 150;
  options.stopGraceMs = 200;
  const platform::ChildHandle child = platform::SpawnChild("sleep", {"30"}, options);
  ASSERT_TRUE(child.started()) << child.failure;
  int64_t id = 0;
  platform::ChildExit exit;
  ASSERT_TRUE(platform::WaitAnyChild(platform::kWaitForever, &id, &exit));
  EXPECT_EQ(id, child.id);
  EXPECT_TRUE(exit.timedOut);
  EXPECT_EQ(exit.signal, SIGTERM);
}

TEST(SpawnChild, WaitAnyChildNeverReapsChildrenStartedElsewhere) {
  const pid_t foreign = platform_testing::StartForked([] { return 7; });
  ASSERT_GT(foreign, 0);
  ASSERT_TRUE(WaitUntilGone(foreign));  // it has ended, a zombie waiting for its owner
  int64_t id = 0;
  platform::ChildExit exit;
  EXPECT_FALSE(platform::WaitAnyChild(100, &id, &exit));
  const platform::ChildHandle ours = platform::SpawnChild("true", {});
  ASSERT_TRUE(ours.started());
  ASSERT_TRUE(platform::WaitAnyChild(platform::kWaitForever, &id, &exit));
  EXPECT_EQ(id, ours.id);
  const int status = platform_testing::WaitForked(foreign);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

}  // namespace
