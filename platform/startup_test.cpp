#include "platform/startup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/files.h"
#include "platform/testing/forked_process.h"
#include "tests/test_support.h"

namespace {

// In a copy of this process started with the given standard descriptors closed: reopens them,
// then opens a result file and prints a report. Returns the copy's exit status: 0 when every
// standard descriptor is the null device with the right direction and the file got a number of
// its own; else the number of the first check that failed.
int RunWithClosed(const std::vector<int>& closed, const std::string& resultPath) {
  const pid_t pid = platform_testing::StartForked([&] {
    for (int fd : closed) close(fd);
    if (!platform::EnsureStandardDescriptors()) return 10;
    std::FILE* result = platform::OpenFile(resultPath, "w");
    if (result == nullptr) return 11;
    std::printf("console report\n");
    std::fflush(stdout);
    std::fprintf(stderr, "console error\n");
    std::fputs("table\n", result);
    const int resultFd = fileno(result);
    std::fclose(result);
    if (resultFd <= 2) return 12;
    for (int fd : closed) {
      char target[64] = {};
      if (readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, 63) <= 0) return 13;
      if (std::string(target) != "/dev/null") return 14;
      const int mode = fcntl(fd, F_GETFL) & O_ACCMODE;
      if (mode != (fd == 0 ? O_RDONLY : O_WRONLY)) return 15;
    }
    return 0;
  });
  const int status = platform_testing::WaitForked(pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(EnsureStandardDescriptors, ClosedOnesBecomeTheNullDeviceSoNoFileTakesTheirPlace) {
  const std::vector<std::vector<int>> cases = {{1}, {0}, {2}, {0, 1}, {1, 2}, {0, 1, 2}, {}};
  for (const auto& closed : cases) {
    testing_support::TempDir dir;
    const std::string result = dir.File("table.csv");
    EXPECT_EQ(RunWithClosed(closed, result), 0) << ::testing::PrintToString(closed);
    EXPECT_EQ(testing_support::ReadFile(result), "table\n") << ::testing::PrintToString(closed);
  }
}

}  // namespace
