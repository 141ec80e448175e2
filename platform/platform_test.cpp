/*
 * Checks the small platform services on a POSIX system: exit codes, the temporary folder, library
 * names, clocks, file lookup, core count and the choice of kernels. The tests compare results with
 * fixed values or with the live process, so the timing ones use wide bounds. Those that alter
 * process-wide state contain it, by restoring the environment variable or by working in a forked
 * child.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/clock.h"
#include "platform/cpu.h"
#include "platform/dynlib.h"
#include "platform/exit_status.h"
#include "platform/files.h"

TEST(ExitStatus, KeepsLowByteAndNeverTurnsFailureIntoSuccess) {
  const struct {
    uint32_t result;
    int status;
  } cases[] = {
      {0, 0},        {1, 1},       {0x30, 48},         {0x7F, 127},        {0x100004, 4},
      {0x100002, 2}, {0x100, 255}, {0xFFFFFFFFu, 255}, {0x80000000u, 255}, {0x20011, 0x11}};
  for (const auto& c : cases) EXPECT_EQ(platform::ExitStatusFor(c.result), c.status) << c.result;
}

TEST(TemporaryFolder, FollowsTmpdirAndAlwaysEndsInSeparator) {
  const char* saved = std::getenv("TMPDIR");
  // Copied before setenv, which may invalidate the pointer getenv returned.
  const std::string restore = saved != nullptr ? saved : "";
  setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(platform::TemporaryFolder(), "/var/tmp/");
  setenv("TMPDIR", "/scratch/", 1);
  EXPECT_EQ(platform::TemporaryFolder(), "/scratch/");
  // An empty value has to count as unset, giving the same default as unsetenv below.
  setenv("TMPDIR", "", 1);
  EXPECT_EQ(platform::TemporaryFolder(), "/tmp/");
  unsetenv("TMPDIR");
  EXPECT_EQ(platform::TemporaryFolder(), "/tmp/");
  if (saved != nullptr) setenv("TMPDIR", restore.c_str(), 1);
}

TEST(Dynlib, LibraryFileNamesAreTheSystemsOwn) {
  EXPECT_EQ(platform::SharedLibraryFileName("LibEncoder"), "LibEncoder.so");
  EXPECT_EQ(platform::VersionedLibraryFileName("avutil", 57), "libavutil.so.57");
  EXPECT_EQ(platform::VersionedLibraryFileName("swscale", 4), "libswscale.so.4");
}

TEST(Clock, SleepAdvancesTickCounter) {
  const uint32_t start = platform::TickCount();
  platform::SleepMilliseconds(20);
  // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFF0 to 0x10 it gives 32.
  // The bound of 19 allows for a tick of rounding.
  const uint32_t elapsed = platform::TickCount() - start;
  EXPECT_GE(elapsed, 19u);
}

TEST(Files, ExecutableFolderHoldsThisTest) {
  const std::string folder = platform::ExecutableFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  // Holds only while the test binary is called platform_test.
  EXPECT_TRUE(platform::PathExists(folder + "platform_test"));
  EXPECT_FALSE(platform::PathExists(folder + "no-such-file-here"));
}

TEST(Clock, ProcessCpuTimeCountsWorkNotSleep) {
  const double beforeSleep = platform::ProcessCpuMilliseconds();
  platform::SleepMilliseconds(150);
  const double slept = platform::ProcessCpuMilliseconds() - beforeSleep;
  EXPECT_LT(slept, 50.0);

  const double beforeWork = platform::ProcessCpuMilliseconds();
  const uint32_t start = platform::TickCount();
  // volatile keeps the compiler from dropping the additions. The loop spins for 100 ms of tick
  // time, and the low bound of 5 ms leaves room for a busy machine that gives the process little
  // CPU.
  volatile uint64_t sum = 0;
  while (platform::TickCount() - start < 100) sum = sum + 1;
  const double worked = platform::ProcessCpuMilliseconds() - beforeWork;
  EXPECT_GT(worked, 5.0);
  EXPECT_LT(worked, 150.0);
}

// A run pinned to one core (taskset, a batch system's core limit) must size its pools to that
// core, not to every processor of the machine.
TEST(AvailableCores, FollowsTheAffinityMask) {
  EXPECT_GE(platform::AvailableCores(), 1);
  // The mask is narrowed in a child so that the test process keeps its own cores.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    // The core in use now is one the current mask permits; core 0 is the fallback when
    // sched_getcpu fails.
    CPU_SET(sched_getcpu() >= 0 ? sched_getcpu() : 0, &one);
    // Status 2 means the pinning failed and 1 means a wrong count. _exit skips the exit handlers
    // and buffered output inherited from the parent.
    if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(2);
    _exit(platform::AvailableCores() == 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

namespace {

// The one choice of kernels: every implementation whose extensions the processor has, in order,
// the fastest last; one that needs an extension no processor has is never chosen.
TEST(CpuFeatures, KernelsAreChosenByTheExtensionsTheyNeed) {
  const int plain = 0, sse2 = 1, avx2 = 2, never = 3;
  constexpr unsigned kNoProcessorHasIt = 1u << 31;
  const unsigned features = platform::CpuFeatures();
  EXPECT_EQ(features, platform::CpuFeatures());  // found once
  const std::vector<const int*> runnable =
      platform::RunnableKernels<int>({{&plain, 0},
                                      {&sse2, platform::kCpuSse2},
                                      {&avx2, platform::kCpuAvx2},
                                      {&never, kNoProcessorHasIt}});
  // Built in the order of the list above, since the vector comparison checks order as well as
  // membership.
  std::vector<const int*> expected = {&plain};
  if ((features & platform::kCpuSse2) != 0) expected.push_back(&sse2);
  if ((features & platform::kCpuAvx2) != 0) expected.push_back(&avx2);
  EXPECT_EQ(runnable, expected);
  EXPECT_EQ(&platform::FastestKernels<int>({{&plain, 0}, {&never, kNoProcessorHasIt}}), &plain);
#if defined(__x86_64__)
  EXPECT_NE(features & platform::kCpuSse2, 0u);  // every x86-64 processor has SSE2
#endif
}

}  // namespace
