/*
 * Runs the driver in-process on made-up argument lists and checks its 32-bit result, its captured
 * standard output and the calls a fake encoder logged. The fake's log and script and the process
 * error mode are shared by the whole process, so the fixture resets them before each test, and
 * some tests reset them again between two runs. The test for exhausted memory builds its own
 * argument array instead of using the helper, so that the failure strikes inside the driver.
 */
#include "app/driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error_mode.h"
#include "probe/probe.h"
#include "tests/allocation_failure.h"
#include "tests/fake_encoder.h"

using namespace app;

namespace {

struct DriverRun {
  uint32_t result;
  std::string out;
};

// argv points into the strings of args, so they must stay alive and unmoved until RunDriver
// returns. The program name goes in front, which makes the caller's first item argv[1]; the
// closing null is not counted in argc.
DriverRun Drive(std::vector<std::string> args) {
  args.insert(args.begin(), "zrharness");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  const uint32_t result = RunDriver(static_cast<int>(args.size()), argv.data());
  return {result, testing::internal::GetCapturedStdout()};
}

class Driver : public testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    platform::SetProcessErrorMode(0);
  }
};

}  // namespace

TEST_F(Driver, UnknownAndWrongCaseArgumentsGiveOneWithoutOutput) {
  // None of these begins with a digit or equals a mode's name exactly, so each falls through to
  // the usage text, which goes to standard error and leaves run.out empty.
  for (const char* arg : {"-ALL", "-Compare", "-5", "foo", "", "-scale2", "all"}) {
    const DriverRun run = Drive({arg});
    EXPECT_EQ(run.result, 1u) << arg;
    EXPECT_EQ(run.out, "") << arg;
  }
  EXPECT_TRUE(fake::log().calls.empty());
}

TEST_F(Driver, CircleDoesNothing) {
  const DriverRun run = Drive({"-circle", "extra", "args"});
  EXPECT_EQ(run.result, 0u);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(fake::log().calls.empty());
}

TEST_F(Driver, DigitArgumentProbesThatIdWithoutMask) {
  // A null firstCall means that nothing may be printed and no encoder touched. The last argument
  // is larger than any 64-bit number and must still end as an id that is not probed.
  const struct {
    const char* arg;
    uint32_t result;
    const char* firstCall;
  } cases[] = {{"0", probe::kProbeNotProbed, nullptr},
               {"7", probe::kProbeNotProbed, nullptr},
               {"102", probe::kProbeNotProbed, nullptr},
               {"100", 0, "create 100"},
               {"12abc", probe::kProbeNotProbed, nullptr},
               {"99999999999999999999", probe::kProbeNotProbed, nullptr}};
  for (const auto& c : cases) {
    // Without this reset, the calls logged for "100" would fail the empty-log check of "12abc"
    // after it.
    fake::Reset();
    const DriverRun run = Drive({c.arg});
    EXPECT_EQ(run.result, c.result) << c.arg;
    if (c.firstCall == nullptr) {
      EXPECT_EQ(run.out, "") << c.arg;
      EXPECT_TRUE(fake::log().calls.empty()) << c.arg;
    } else {
      ASSERT_FALSE(fake::log().calls.empty());
      EXPECT_EQ(fake::log().calls.front(), c.firstCall);
      EXPECT_EQ(run.out, " -- [Libx264 Codec] support.\n");
    }
  }
}

TEST_F(Driver, DigitTestComesFirstAndLeadingDigitsCount) {
  // 1abc probes id 1; the fake refuses to create it, so the line shows which id was probed.
  fake::script().createResult[1] = 7;
  const DriverRun run = Drive({"1abc"});
  EXPECT_EQ(run.result, 7u);
  EXPECT_EQ(run.out, " -- [NVIDIA H264/AVC Codec] not support. ret = 7\n");
}

TEST_F(Driver, NoArgumentAndAllProbeAlike) {
  const DriverRun none = Drive({});
  fake::Reset();
  const DriverRun all = Drive({"-all", "ignored"});
  EXPECT_EQ(none.result, all.result);
  EXPECT_EQ(none.out, all.out);
  EXPECT_EQ(none.result, 0x3Fu);  // the fake opens everything but 102, which is never probed
}

TEST_F(Driver, ErrorModeSetExceptForCompare) {
  Drive({"-circle"});
  EXPECT_EQ(platform::ProcessErrorMode(), platform::kErrorModeNoCrashDialog);
  // Back to 0, so that the next check sees what -compare does and not the value -circle left
  // behind.
  platform::SetProcessErrorMode(0);
  Drive({"-compare"});
  EXPECT_EQ(platform::ProcessErrorMode(), 0u);
}

// The last resort: whatever a mode cannot survive ends the run with a word, not an abort.
TEST_F(Driver, RunningOutOfMemoryOutsideEveryGuardStopsWithAMessage) {
  if (!testing_support::AllocationFailureAvailable()) {
    GTEST_SKIP() << "the address sanitizer's allocator cannot be made to fail";
  }
  // The strings and both captures are made before allocation is armed to fail, or the test itself
  // would run out of memory.
  std::string zrharness = "zrharness";
  std::string compare = "-compare";
  char* argv[] = {zrharness.data(), compare.data(), nullptr};
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  testing_support::ArmAllocationFailure(0, true);
  const uint32_t result = RunDriver(2, argv);
  // Disarmed before the captured texts are fetched, because fetching them builds strings.
  const int failures = testing_support::DisarmAllocationFailure();
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_GT(failures, 0);
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "zrharness: not enough memory: the run stops\n");
}
