#include "platform/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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
