#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/file_identity.h"
#include "platform/file_position.h"
#include "platform/process.h"
#include "tests/test_support.h"

namespace {

using platform::FileKind;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// A folder holding one thing of every kind a user might pass as an input path.
struct KindsFolder {
  TempDir dir;
  int socketFd = -1;
  KindsFolder() {
    WriteFile(dir.File("regular"), "frame bytes");
    mkdir(dir.File("folder").c_str(), 0755);
    mkfifo(dir.File("fifo").c_str(), 0644);
    symlink(dir.File("regular").c_str(), dir.File("link").c_str());
    symlink(dir.File("nowhere").c_str(), dir.File("dangling").c_str());
    socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = dir.File("socket");
    if (path.size() < sizeof address.sun_path) {
      path.copy(address.sun_path, path.size());
      bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
  }
  ~KindsFolder() { close(socketFd); }
};

TEST(GetFileKind, NamesWhatLiesAtThePathFollowingLinks) {
  KindsFolder folder;
  const struct {
    std::string path;
    FileKind kind;
  } cases[] = {{folder.dir.File("regular"), FileKind::kRegular},
               {folder.dir.File("link"), FileKind::kRegular},
               {folder.dir.File("folder"), FileKind::kDirectory},
               {folder.dir.File("fifo"), FileKind::kFifo},
               {folder.dir.File("socket"), FileKind::kSocket},
               {"/dev/null", FileKind::kCharDevice},
               {folder.dir.File("missing"), FileKind::kMissing},
               {folder.dir.File("dangling"), FileKind::kMissing},
               {folder.dir.File("regular/below"), FileKind::kMissing}};
  for (const auto& c : cases) EXPECT_EQ(platform::GetFileKind(c.path), c.kind) << c.path;
}

TEST(OpenRegularFileForReading, OpensOnlyRegularFilesAndNeverBlocks) {
  KindsFolder folder;
  const struct {
    std::string path;
    const char* reason;  // nullptr: opens
  } cases[] = {{folder.dir.File("regular"), nullptr},
               {folder.dir.File("link"), nullptr},
               {folder.dir.File("missing"), "does not exist"},
               {folder.dir.File("folder"), "is a directory"},
               // No writer: an ordinary open would wait here for ever.
               {folder.dir.File("fifo"), "is not a regular file (a FIFO)"},
               {folder.dir.File("socket"), "is not a regular file (a socket)"},
               {"/dev/null", "is not a regular file (a character device)"},
               {"/dev/zero", "is not a regular file (a character device)"}};
  for (const auto& c : cases) {
    std::string reason = "left over";
    const auto start = std::chrono::steady_clock::now();
    std::FILE* file = platform::OpenRegularFileForReading(c.path, &reason);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.path;
    if (c.reason == nullptr) {
      ASSERT_NE(file, nullptr) << c.path << ": " << reason;
      char buffer[32] = {};
      EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, file), 11u) << c.path;
      EXPECT_STREQ(buffer, "frame bytes");
      std::fclose(file);
    } else {
      EXPECT_EQ(file, nullptr) << c.path;
      EXPECT_EQ(reason, c.reason) << c.path;
    }
  }
}

TEST(OpenFile, FilesOpenedHereAreNotInheritedByChildren) {
  TempDir dir;
  WriteFile(dir.File("input"), "x");
  std::FILE* files[] = {platform::OpenFile(dir.File("output"), "wb"),
                        platform::OpenFile(dir.File("table"), "we"),
                        platform::OpenRegularFileForReading(dir.File("input"))};
  for (std::FILE* file : files) {
    ASSERT_NE(file, nullptr);
    const std::string fd = std::to_string(fileno(file));
    const platform::ChildExit exit =
        platform::RunChildProcess("sh", {"-c", "[ ! -e /proc/self/fd/" + fd + " ]"});
    EXPECT_EQ(exit.status, 0) << "descriptor " << fd << " reached the child";
    std::fclose(file);
  }
}

TEST(OpenFile, KeepsTheModesOfFopenAndSaysWhyItFailed) {
  TempDir dir;
  const std::string path = dir.File("table.csv");
  std::string reason;
  EXPECT_EQ(platform::OpenFile(path, "r", &reason), nullptr);
  EXPECT_EQ(reason, "No such file or directory");

  std::FILE* file = platform::OpenFile(path, "wx", &reason);
  ASSERT_NE(file, nullptr) << reason;
  std::fputs("head\n", file);
  std::fclose(file);
  EXPECT_EQ(platform::OpenFile(path, "wx", &reason), nullptr);
  EXPECT_EQ(reason, "File exists");

  file = platform::OpenFile(path, "a");
  ASSERT_NE(file, nullptr);
  std::fputs("row\n", file);
  std::fclose(file);
  EXPECT_EQ(ReadFile(path), "head\nrow\n");

  EXPECT_EQ(platform::OpenFile(dir.File("no-folder/x"), "w", &reason), nullptr);
  EXPECT_EQ(reason, "No such file or directory");
}

TEST(RenameFile, ReplacesTheTargetInOneStepAndSaysWhyItFailed) {
  TempDir dir;
  WriteFile(dir.File("table.csv.partial"), "new");
  WriteFile(dir.File("table.csv"), "old");
  std::string reason;
  ASSERT_TRUE(platform::RenameFile(dir.File("table.csv.partial"), dir.File("table.csv"), &reason))
      << reason;
  EXPECT_EQ(ReadFile(dir.File("table.csv")), "new");
  EXPECT_FALSE(platform::PathExists(dir.File("table.csv.partial")));
  EXPECT_FALSE(platform::RenameFile(dir.File("missing"), dir.File("table.csv"), &reason));
  EXPECT_EQ(reason, "No such file or directory");
  EXPECT_EQ(ReadFile(dir.File("table.csv")), "new");
}

TEST(SyncFile, WritesThroughAndReportsAFullDisk) {
  TempDir dir;
  std::FILE* file = platform::OpenFile(dir.File("table.csv"), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("row\n", file);
  std::string reason;
  EXPECT_TRUE(platform::SyncFile(file, &reason)) << reason;
  EXPECT_EQ(ReadFile(dir.File("table.csv")), "row\n");
  std::fclose(file);

  std::FILE* full = platform::OpenFile("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  std::fputs("row\n", full);
  EXPECT_FALSE(platform::SyncFile(full, &reason));
  EXPECT_EQ(reason, "No space left on device");
  std::fclose(full);
}

TEST(SelfExecutablePath, NamesThisTestProgram) {
  const std::string path = platform::SelfExecutablePath();
  ASSERT_GT(path.size(), 1u);
  EXPECT_EQ(path[0], '/');
  EXPECT_EQ(path.substr(path.rfind('/') + 1), "platform_test");
  EXPECT_EQ(platform::ExecutableFolder() + "platform_test", path);
}

}  // namespace

// Only a file nobody else can see through another name may be removed and made anew in place of
// being emptied.
TEST(IsSoleRegularFile, OnlyAFileWithOneNameAndNoLinkInBetween) {
  TempDir dir;
  WriteFile(dir.File("alone"), "x");
  WriteFile(dir.File("twice"), "x");
  ASSERT_EQ(link(dir.File("twice").c_str(), dir.File("twice-too").c_str()), 0);
  ASSERT_EQ(symlink("alone", dir.File("pointer").c_str()), 0);
  ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0755), 0);
  const struct {
    const char* name;
    bool sole;
  } cases[] = {{"alone", true},    {"twice", false},  {"twice-too", false},
               {"pointer", false}, {"folder", false}, {"missing", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(platform::IsSoleRegularFile(dir.File(c.name)), c.sole) << c.name;
  }
}

namespace {

// The file has no name in the temporary folder, reads back what was written through it, is
// private to its owner and is not inherited by children.
TEST(OpenAnonymousTemporaryFile, LeavesNoNameAndReadsBackWhatWasWritten) {
  TempDir dir;
  const testing_support::ScopedEnv tmp("TMPDIR", dir.path());
  std::string why;
  std::FILE* file = platform::OpenAnonymousTemporaryFile(&why);
  ASSERT_NE(file, nullptr) << why;
  ASSERT_GE(std::fputs("decoder said this\n", file), 0);
  std::fflush(file);
  struct stat info {};
  ASSERT_EQ(fstat(fileno(file), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_nlink, 0u);
  EXPECT_EQ(fcntl(fileno(file), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  std::rewind(file);
  char text[64] = {};
  ASSERT_NE(std::fgets(text, sizeof text, file), nullptr);
  EXPECT_STREQ(text, "decoder said this\n");
  std::fclose(file);
  EXPECT_EQ(rmdir(dir.path().c_str()), 0) << "the temporary folder holds a file";
  mkdir(dir.path().c_str(), 0700);  // for TempDir's own clean-up
}

// A symbolic link, a stale file or a folder at the name: the link is removed, never written
// through; the stale file is replaced; the folder is named in the reason.
TEST(CreateFreshFile, NeverWritesThroughALinkAndReplacesAnOldFile) {
  TempDir dir;
  TempDir outside;
  const std::string target = outside.File("precious");
  WriteFile(target, "keep me");
  ASSERT_EQ(symlink(target.c_str(), dir.File("link.partial").c_str()), 0);
  WriteFile(dir.File("stale.partial"), "old rows");
  mkdir(dir.File("folder.partial").c_str(), 0755);

  for (const char* name : {"link.partial", "stale.partial", "new.partial"}) {
    std::string reason;
    std::FILE* file = platform::CreateFreshFile(dir.File(name), &reason);
    ASSERT_NE(file, nullptr) << name << ": " << reason;
    std::fputs("new rows", file);
    EXPECT_EQ(std::fclose(file), 0);
    EXPECT_TRUE(platform::IsSoleRegularFile(dir.File(name))) << name;
    EXPECT_EQ(ReadFile(dir.File(name)), "new rows") << name;
  }
  EXPECT_EQ(ReadFile(target), "keep me");

  std::string reason;
  EXPECT_EQ(platform::CreateFreshFile(dir.File("folder.partial"), &reason), nullptr);
  EXPECT_EQ(reason, "Is a directory");
  EXPECT_EQ(platform::CreateFreshFile(dir.File("no/such/folder"), &reason), nullptr);
  EXPECT_EQ(reason, "No such file or directory");
}

}  // namespace

namespace {

// The decode file's way: made here and kept open, written through the same path by another
// writer (here a second handle), its size and bytes read through the first handle while it grows,
// and the path checked afterwards to still name that file.
TEST(OpenFileSize, SeesWhatAnotherWriterAddedAndReadFileAtReadsItWhereAsked) {
  TempDir dir;
  const std::string path = dir.File("decode.yuv");
  std::FILE* made = platform::OpenFile(path, "w+bx");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(platform::OpenFileSize(made), 0);
  EXPECT_EQ(platform::OpenFile(path, "w+bx"), nullptr);  // made exclusively
  std::FILE* writer = std::fopen(path.c_str(), "wb");    // as the decoder opens it: truncating
  ASSERT_NE(writer, nullptr);
  const std::string bytes = "0123456789abcdefghij";
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), writer), bytes.size());
  std::fflush(writer);
  EXPECT_EQ(platform::OpenFileSize(made), 20);
  char read[32] = {};
  EXPECT_EQ(platform::ReadFileAt(made, 5, read, 10), 10u);
  EXPECT_EQ(std::string(read, 10), "56789abcde");
  EXPECT_EQ(platform::ReadFileAt(made, 15, read, 10), 5u);  // the end of the file
  EXPECT_EQ(platform::ReadFileAt(made, 40, read, 10), 0u);
  std::fclose(writer);

  platform::FileIdentity held, named;
  std::string why;
  ASSERT_TRUE(platform::ReadOpenFileIdentity(made, &held, &why)) << why;
  ASSERT_TRUE(platform::ReadFileIdentity(path, &named, &why)) << why;
  EXPECT_EQ(held, named);
  // Another file put at the name is another file, whatever it holds.
  WriteFile(dir.File("other"), bytes);
  ASSERT_TRUE(platform::RenameFile(dir.File("other"), path));
  ASSERT_TRUE(platform::ReadFileIdentity(path, &named, &why)) << why;
  EXPECT_FALSE(held.device == named.device && held.inode == named.inode);
  // A second handle of the file held is that file, not what the name leads to now.
  std::FILE* second = platform::OpenSecondHandle(made);
  ASSERT_NE(second, nullptr);
  platform::FileIdentity secondIdentity;
  ASSERT_TRUE(platform::ReadOpenFileIdentity(second, &secondIdentity, &why)) << why;
  EXPECT_TRUE(secondIdentity.device == held.device && secondIdentity.inode == held.inode);
  EXPECT_EQ(platform::ReadFileAt(second, 0, read, 4), 4u);
  EXPECT_EQ(std::string(read, 4), "0123");
  std::fclose(second);
  std::fclose(made);
}

}  // namespace
