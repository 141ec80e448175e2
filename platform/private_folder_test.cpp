// The services the rows of -jobs rely on: a private folder (0700, ours, gone with its owner and on
// a signal), a process that ends with its parent however the parent ends, a child's standard
// input from a file, its peak memory, and gathering this process's standard output.
#include "platform/private_folder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/files.h"
#include "platform/memory.h"
#include "platform/output_capture.h"
#include "platform/process.h"
#include "platform/termination.h"
#include "platform/testing/forked_process.h"
#include "tests/test_support.h"

namespace {

using platform_testing::StartForked;
using platform_testing::WaitForked;
using platform_testing::WaitForPids;
using platform_testing::WaitUntilGone;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(PrivateFolder, IsOursModeSevenHundredAndGoesWithItsFiles) {
  TempDir temporary;
  testing_support::ScopedEnv tmpdir("TMPDIR", temporary.path());
  std::string path;
  {
    platform::PrivateFolder folder;
    std::string reason;
    ASSERT_TRUE(folder.Make("zr-test", &reason)) << reason;
    path = folder.path();
    EXPECT_EQ(path.rfind(temporary.path() + "/zr-test-", 0), 0u) << path;
    struct stat info {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, getuid());
    WriteFile(path + "/a", "1");
    WriteFile(path + "/b", "2");
  }
  EXPECT_FALSE(platform::PathExists(path));
}

TEST(PrivateFolder, IsRemovedWithItsFilesWhenTheProcessIsEndedBySignal) {
  TempDir temporary;
  const std::string named = temporary.File("name");
  const pid_t child = StartForked([&] {
    platform::InstallTerminationHandlers();
    setenv("TMPDIR", temporary.path().c_str(), 1);
    platform::PrivateFolder folder;
    if (!folder.Make("zr-test", nullptr)) return 1;
    WriteFile(folder.path() + "/request.json", "{}");
    WriteFile(named, folder.path() + "\n");
    pause();
    return 0;
  });
  for (int wait = 0; wait < 300 && ReadFile(named).empty(); ++wait) usleep(10000);
  std::string path = ReadFile(named);
  ASSERT_FALSE(path.empty());
  path.pop_back();
  ASSERT_TRUE(platform::PathExists(path + "/request.json"));
  kill(child, SIGTERM);
  const int status = WaitForked(child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_FALSE(platform::PathExists(path));
}

// A process that made a folder and was killed outright (SIGKILL: no handler runs) leaves it; a
// later run removes it, and a folder whose maker's id a new process took (another start time),
// while the folder of a maker that lives stays, and so does anything not exactly as Make makes
// it: another name, another boot, another mode, a link (never followed).
TEST(PrivateFolder, AFolderWhoseMakerIsGoneIsRemovedLaterAndOneOfALiveMakerStays) {
  TempDir temporary;
  testing_support::ScopedEnv tmpdir("TMPDIR", temporary.path());
  // A process that makes its folder, puts a file in it, names it and waits to be killed.
  const auto startMaker = [&](const std::string& named, pid_t* pid) {
    *pid = StartForked([&] {
      platform::InstallTerminationHandlers();
      platform::PrivateFolder folder;
      if (!folder.Make("zr-test", nullptr)) return 1;
      WriteFile(folder.path() + "/row-1.request.json", "{}");
      WriteFile(named, folder.path() + "\n");
      for (;;) pause();
    });
    for (int wait = 0; wait < 300 && ReadFile(named).empty(); ++wait) usleep(10000);
    std::string path = ReadFile(named);
    if (!path.empty()) path.pop_back();
    return path;
  };
  TempDir names;
  pid_t killed = 0, live = 0;
  const std::string left = startMaker(names.File("killed"), &killed);
  const std::string kept = startMaker(names.File("live"), &live);
  ASSERT_FALSE(left.empty());
  ASSERT_FALSE(kept.empty());
  ASSERT_EQ(kill(killed, SIGKILL), 0);
  WaitForked(killed);
  ASSERT_TRUE(platform::PathExists(left + "/row-1.request.json")) << "left by the killed maker";

  // zr-test-PID-TICKS-PIDNS-TIMENS-BOOT-XXXXXX: the live maker's name with one field changed.
  const std::string base = kept.substr(kept.rfind('/') + 1);
  std::vector<std::string> fields;
  for (size_t at = 0, dash; at != std::string::npos;
       at = dash == std::string::npos ? dash : dash + 1) {
    dash = base.find('-', at);
    fields.push_back(base.substr(at, dash == std::string::npos ? dash : dash - at));
  }
  ASSERT_EQ(fields.size(), 8u) << base;
  const auto named = [&](size_t field, const std::string& value, const std::string& suffix) {
    std::vector<std::string> changed = fields;
    changed[field] = value;
    changed[7] = suffix;
    std::string name;
    for (const std::string& part : changed) name += (name.empty() ? "" : "-") + part;
    return temporary.path() + "/" + name;
  };
  const auto makeFolder = [](const std::string& path, mode_t mode) {
    EXPECT_EQ(mkdir(path.c_str(), 0700), 0) << path;
    EXPECT_EQ(chmod(path.c_str(), mode), 0) << path;
    WriteFile(path + "/f", "x");
  };
  const std::string reused =
      named(3, std::to_string(std::stoull(fields[3]) + 1), "reuse1");  // the id, another start
  makeFolder(reused, 0700);
  const std::string otherBoot = named(6, std::string(32, 'f'), "boot01");
  makeFolder(otherBoot, 0700);
  const std::string otherSpace = named(4, "1", "space1");
  makeFolder(otherSpace, 0700);
  const std::string otherTime = named(5, "1", "times1");
  makeFolder(otherTime, 0700);
  const std::string open = named(3, "1", "mode01");
  makeFolder(open, 0755);
  const std::string unmarked = temporary.File("zr-test-abc123");
  makeFolder(unmarked, 0700);
  const std::string otherPrefix = temporary.File("zr-tested-" + base.substr(8));
  makeFolder(otherPrefix, 0700);
  TempDir target;
  WriteFile(target.File("f"), "x");
  const std::string link = named(3, "1", "link01");
  ASSERT_EQ(symlink(target.path().c_str(), link.c_str()), 0);

  EXPECT_EQ(platform::RemoveStalePrivateFolders("zr-test"), 2);
  EXPECT_FALSE(platform::PathExists(left));
  EXPECT_FALSE(platform::PathExists(reused));
  EXPECT_TRUE(platform::PathExists(kept + "/row-1.request.json")) << "the live maker's";
  for (const std::string& stays : {otherBoot, otherSpace, otherTime, open, unmarked, otherPrefix}) {
    EXPECT_TRUE(platform::PathExists(stays + "/f")) << stays;
  }
  struct stat info {};
  EXPECT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(platform::PathExists(target.File("f"))) << "a link is never followed";

  // Once its maker is gone, the other one goes too.
  ASSERT_EQ(kill(live, SIGKILL), 0);
  WaitForked(live);
  EXPECT_EQ(platform::RemoveStalePrivateFolders("zr-test"), 1);
  EXPECT_FALSE(platform::PathExists(kept));
  for (const std::string& path : {otherBoot, otherSpace, otherTime, open, unmarked, otherPrefix}) {
    chmod(path.c_str(), 0700);
    platform::RemoveFlatFolder(path.c_str());
  }
  unlink(link.c_str());
}

// The parent of the watched process is killed outright: the system still ends the process, by
// SIGTERM, so its handlers run; also when the parent was gone before the process asked.
TEST(EndWithParent, ThePendingProcessEndsWhenItsParentIsKilledOutright) {
  for (const bool parentGoneFirst : {false, true}) {
    TempDir dir;
    const std::string pids = dir.File("pids");
    const std::string cleaned = dir.File("cleaned");
    WriteFile(cleaned, "");
    const pid_t parent = StartForked([&] {
      const pid_t self = getpid();
      std::fflush(nullptr);
      if (fork() == 0) {
        platform::InstallTerminationHandlers();
        platform::AddCleanupDelete(cleaned);
        if (parentGoneFirst) {
          while (getppid() == self) usleep(1000);
        }
        WriteFile(pids, std::to_string(getpid()) + "\n");
        platform::EndWithParent(self);
        for (;;) pause();
      }
      if (parentGoneFirst) _exit(0);
      pause();
      return 0;
    });
    if (!parentGoneFirst) {
      ASSERT_EQ(WaitForPids(pids, 1).size(), 1u);
      kill(parent, SIGKILL);
    }
    WaitForked(parent);
    const std::vector<pid_t> watched = WaitForPids(pids, 1);
    ASSERT_EQ(watched.size(), 1u);
    const bool gone = WaitUntilGone(watched[0], 5000);
    EXPECT_TRUE(gone) << "gone first: " << parentGoneFirst;
    if (!gone) kill(watched[0], SIGKILL);
    for (int wait = 0; wait < 100 && platform::PathExists(cleaned); ++wait) usleep(10000);
    EXPECT_FALSE(platform::PathExists(cleaned)) << "its cleanup ran";
  }
}

TEST(ChildProcess, ReadsItsStandardInputFromTheFileGivenAndReportsItsPeakMemory) {
  TempDir dir;
  WriteFile(dir.File("in"), "request text");
  std::FILE* input = std::fopen(dir.File("in").c_str(), "rb");
  ASSERT_NE(input, nullptr);
  std::FILE* output = std::fopen(dir.File("out").c_str(), "w+");
  ASSERT_NE(output, nullptr);
  // The file loses its name first: the child reads it through its descriptor alone.
  ASSERT_EQ(unlink(dir.File("in").c_str()), 0);
  platform::ChildOptions options;
  options.standardInput = input;
  options.standardOutput = output;
  const platform::ChildExit exit = platform::RunChildProcess(
      "sh", {"-c", "cat /dev/stdin; head -c 30000000 /dev/zero | cat >/dev/null"}, options);
  std::fclose(input);
  std::fclose(output);
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(ReadFile(dir.File("out")), "request text");
  EXPECT_GT(exit.maxRssKb, 0u);
}

TEST(OutputCapture, GathersWhatIsPrintedAndRestoresStandardOutput) {
  ::testing::internal::CaptureStdout();
  std::printf("before\n");
  platform::OutputCapture capture;
  ASSERT_TRUE(capture.Begin());
  std::printf("gathered %d\n", 1);
  std::fflush(stdout);
  if (std::system("echo from a child") != 0) ADD_FAILURE();
  const std::string gathered = capture.End();
  std::printf("after\n");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "before\nafter\n");
  EXPECT_EQ(gathered, "gathered 1\nfrom a child\n");
}

TEST(OutputDiversion, DropsWhatIsPrintedAndKeepsAStreamToWhereItWent) {
  ::testing::internal::CaptureStdout();
  std::printf("before\n");
  {
    platform::OutputDiversion diversion;
    ASSERT_TRUE(diversion.Begin());
    std::printf("dropped\n");
    std::fflush(stdout);
    if (std::system("echo dropped from a child") != 0) ADD_FAILURE();
    std::fprintf(diversion.original(), "kept\n");
    diversion.End();
    EXPECT_EQ(diversion.original(), stdout);
  }
  std::printf("after\n");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "before\nkept\nafter\n");
}

TEST(AvailableMemory, IsSomethingBelowThePhysicalMemory) {
  const uint64_t bytes = platform::AvailableMemoryBytes();
  EXPECT_GT(bytes, 0u);
  EXPECT_LT(bytes, static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE) + 1);
}

}  // namespace
