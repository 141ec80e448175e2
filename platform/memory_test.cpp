/*
 * Runs AvailableMemoryBytesUnder on made-up trees of kernel files. Each case gives its files by
 * absolute path and the byte count expected; the test writes them into a temporary folder of the
 * case's own and passes that folder as the root. The result therefore depends neither on the
 * machine's real memory and groups nor on files left by an earlier case.
 */
#include "platform/memory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace {

using testing_support::TempDir;

constexpr uint64_t kGiB = UINT64_C(1) << 30;

// Writes path (under root) with its folders made first.
void Put(const std::string& root, const std::string& path, const std::string& text) {
  // Starting at 1 skips the leading slash, and parents come before children: /proc/self/cgroup
  // makes /proc, then /proc/self. mkdir fails harmlessly on a folder that an earlier file of the
  // case already needed.
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    mkdir((root + path.substr(0, slash)).c_str(), 0755);
  }
  testing_support::WriteFile(root + path, text);
}

std::string Bytes(uint64_t value) { return std::to_string(value) + "\n"; }

// 8388608 kB times 1024 is 8 GiB. The other two lines carry different numbers, so reading the
// wrong one would show.
const char kMeminfo8G[] = "MemTotal: 16777216 kB\nMemFree: 1000 kB\nMemAvailable: 8388608 kB\n";
const char kV2Mount[] = "30 1 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n";
// The tmpfs line must be passed over. In the second line the optional field shared:9 moves the
// dash, so the type can only be found by counting from the dash.
const char kV1Mount[] =
    "30 1 0:26 / /sys/fs/cgroup rw - tmpfs tmpfs rw\n"
    "31 30 0:27 / /sys/fs/cgroup/memory rw,nosuid shared:9 - cgroup cgroup rw,memory\n";

struct Case {
  const char* name;
  std::map<std::string, std::string> files;
  uint64_t expected;
};

// The budget is the least of MemAvailable and what each group from the harness's up to the top
// still allows, in either version of control groups, however the tree is mounted.
TEST(AvailableMemory, IsTheLeastOfTheMachineAndTheControlGroupsAbove) {
  // Nested v2 limits: the step allows 2 - 1.5 = 0.5 GiB and the job 5 - 1 = 4, so 0.5 wins. In the
  // container case the group equals the mount's root, which leaves an empty relative path and so
  // the files at the mount itself. In the v1 case 2^63 - 4096 is above the 2^62 cut and counts as
  // no limit, and the "0::/" line adds a v2 hierarchy that finds no memory.max and has no say.
  const std::vector<Case> cases = {
      {"no control group files: the machine's", {{"/proc/meminfo", kMeminfo8G}}, 8 * kGiB},
      {"v2: the job's limit less its use, its step unlimited",
       {{"/proc/meminfo", kMeminfo8G},
        {"/proc/self/cgroup", "0::/job/step\n"},
        {"/proc/self/mountinfo", kV2Mount},
        {"/sys/fs/cgroup/job/memory.max", Bytes(5 * kGiB)},
        {"/sys/fs/cgroup/job/memory.current", Bytes(1 * kGiB)},
        {"/sys/fs/cgroup/job/step/memory.max", "max\n"},
        {"/sys/fs/cgroup/job/step/memory.current", Bytes(kGiB / 2)}},
       4 * kGiB},
      {"v2: the tighter of two nested limits",
       {{"/proc/meminfo", kMeminfo8G},
        {"/proc/self/cgroup", "0::/job/step\n"},
        {"/proc/self/mountinfo", kV2Mount},
        {"/sys/fs/cgroup/job/memory.max", Bytes(5 * kGiB)},
        {"/sys/fs/cgroup/job/memory.current", Bytes(1 * kGiB)},
        {"/sys/fs/cgroup/job/step/memory.max", Bytes(2 * kGiB)},
        {"/sys/fs/cgroup/job/step/memory.current", Bytes(kGiB + kGiB / 2)}},
       kGiB / 2},
      {"v2: a container sees its own group at the mount",
       {{"/proc/meminfo", kMeminfo8G},
        {"/proc/self/cgroup", "0::/docker/abc\n"},
        {"/proc/self/mountinfo", "30 1 0:26 /docker/abc /sys/fs/cgroup ro - cgroup2 cgroup2 rw\n"},
        {"/sys/fs/cgroup/memory.max", Bytes(3 * kGiB)},
        {"/sys/fs/cgroup/memory.current", Bytes(1 * kGiB)}},
       2 * kGiB},
      {"v1: the memory controller's limit; no limit written as 2^63 less a page",
       {{"/proc/meminfo", kMeminfo8G},
        {"/proc/self/cgroup", "5:cpu,cpuacct:/\n4:memory:/slurm/job7\n0::/\n"},
        {"/proc/self/mountinfo", kV1Mount},
        {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
        {"/sys/fs/cgroup/memory/memory.usage_in_bytes", Bytes(10 * kGiB)},
        {"/sys/fs/cgroup/memory/slurm/job7/memory.limit_in_bytes", Bytes(5 * kGiB)},
        {"/sys/fs/cgroup/memory/slurm/job7/memory.usage_in_bytes", Bytes(2 * kGiB)}},
       3 * kGiB},
      {"a group used up still says something: one byte",
       {{"/proc/meminfo", kMeminfo8G},
        {"/proc/self/cgroup", "0::/job\n"},
        {"/proc/self/mountinfo", kV2Mount},
        {"/sys/fs/cgroup/job/memory.max", Bytes(1 * kGiB)},
        {"/sys/fs/cgroup/job/memory.current", Bytes(2 * kGiB)}},
       1},
      {"a group allowing more than the machine has: the machine's",
       {{"/proc/meminfo", kMeminfo8G},
        {"/proc/self/cgroup", "0::/job\n"},
        {"/proc/self/mountinfo", kV2Mount},
        {"/sys/fs/cgroup/job/memory.max", Bytes(64 * kGiB)},
        {"/sys/fs/cgroup/job/memory.current", Bytes(1 * kGiB)}},
       8 * kGiB},
      {"no meminfo: the group's alone; damaged files: no limit",
       {{"/proc/self/cgroup", "garbage\n0::/job\n"},
        {"/proc/self/mountinfo", "not a mount line\n" + std::string(kV2Mount)},
        {"/sys/fs/cgroup/memory.max", "12abc\n"},
        {"/sys/fs/cgroup/memory.current", Bytes(1)},
        {"/sys/fs/cgroup/job/memory.max", Bytes(5 * kGiB)},
        {"/sys/fs/cgroup/job/memory.current", Bytes(1 * kGiB)}},
       4 * kGiB},
      {"nothing at all: not known", {}, 0},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message; as the check is an EXPECT, the remaining cases still
    // run.
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& file : c.files) Put(dir.path(), file.first, file.second);
    EXPECT_EQ(platform::AvailableMemoryBytesUnder(dir.path()), c.expected);
  }
}

}  // namespace
