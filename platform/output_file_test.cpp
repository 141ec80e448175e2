/*
 * Exercises file replacement against real files, with a fresh temporary folder for each test.
 * Results are judged by the returned flag and reason, by the bytes found at the target, and by an
 * exact listing of the folder, which would show a helper file left behind. Both the single call
 * and the Open, Append, Commit sequence are covered, and the last test checks when two paths count
 * as one file.
 */
#include "platform/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/directory.h"
#include "tests/test_support.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Whatever lies at the target, the new contents arrive as a regular file of its own, and the
// file a link pointed at keeps its contents.
TEST(ReplaceFileContents, ReplacesLinksInsteadOfWritingThroughThem) {
  TempDir dir;
  WriteFile(dir.File("victim"), "keep");
  ASSERT_EQ(symlink(dir.File("victim").c_str(), dir.File("soft").c_str()), 0);
  ASSERT_EQ(symlink(dir.File("nowhere").c_str(), dir.File("dangling").c_str()), 0);
  ASSERT_EQ(link(dir.File("victim").c_str(), dir.File("hard").c_str()), 0);
  // The old contents are longer than "fresh", so a target overwritten in place without being cut
  // short would show a leftover tail.
  WriteFile(dir.File("old"), "old contents, longer than the new");
  for (const char* name : {"soft", "dangling", "hard", "old", "new"}) {
    SCOPED_TRACE(name);
    std::string reason;
    ASSERT_TRUE(platform::ReplaceFileContents(dir.File(name), "fresh", &reason)) << reason;
    struct stat status {};
    // lstat looks at the name itself, where stat would follow a surviving link and report the file
    // behind it. The link count of 1 below shows that "hard" no longer shares its inode with
    // "victim".
    ASSERT_EQ(lstat(dir.File(name).c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_nlink, 1u);
    EXPECT_EQ(ReadFile(dir.File(name)), "fresh");
    EXPECT_EQ(ReadFile(dir.File("victim")), "keep");
  }
  EXPECT_FALSE(testing_support::FileExists(dir.File("nowhere")));
  std::vector<std::string> names;
  ASSERT_TRUE(platform::ListFolder(dir.path(), names));
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "dangling", "hard", "new", "old", "soft",
                                             "victim"}));
}

TEST(ReplaceFileContents, FailuresSayWhyAndLeaveNothing) {
  TempDir dir;
  mkdir(dir.File("folder").c_str(), 0755);
  std::string reason;
  EXPECT_FALSE(platform::ReplaceFileContents(dir.File("folder"), "x", &reason));
  EXPECT_EQ(reason, "Is a directory");
  // The reason string still holds the first failure's text, so this call has to overwrite it.
  EXPECT_FALSE(platform::ReplaceFileContents(dir.File("missing/file"), "x", &reason));
  EXPECT_EQ(reason, "No such file or directory");
  std::vector<std::string> names;
  ASSERT_TRUE(platform::ListFolder(dir.path(), names));
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "folder"}));
}

// Contents written piece by piece arrive only on Commit; a replacement given up leaves the old
// file and no fresh file behind.
TEST(FileReplacement, PiecesArriveOnCommitOnly) {
  TempDir dir;
  WriteFile(dir.File("page"), "old");
  {
    // Leaving this block without Commit runs the destructor, which has to discard the appended
    // bytes and their file.
    platform::FileReplacement abandoned;
    ASSERT_TRUE(abandoned.Open(dir.File("page")));
    ASSERT_TRUE(abandoned.Append("never", 5));
  }
  EXPECT_EQ(ReadFile(dir.File("page")), "old");
  platform::FileReplacement replacement;
  std::string reason;
  ASSERT_TRUE(replacement.Open(dir.File("page"), &reason)) << reason;
  for (const char* piece : {"one ", "two ", "three"}) {
    ASSERT_TRUE(replacement.Append(piece, std::string(piece).size(), &reason)) << reason;
  }
  EXPECT_EQ(ReadFile(dir.File("page")), "old");
  ASSERT_TRUE(replacement.Commit(&reason)) << reason;
  EXPECT_EQ(ReadFile(dir.File("page")), "one two three");
  // Commit ends the replacement, so a further Append must be refused.
  EXPECT_FALSE(replacement.Append("x", 1, &reason));
  std::vector<std::string> names;
  ASSERT_TRUE(platform::ListFolder(dir.path(), names));
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "page"}));
}

TEST(IsSameFileObject, NamesOfOneThing) {
  TempDir dir;
  WriteFile(dir.File("a"), "a");
  // Same bytes as "a" but a separate file, so a comparison by contents would give the wrong answer
  // below.
  WriteFile(dir.File("b"), "a");
  ASSERT_EQ(link(dir.File("a").c_str(), dir.File("hard").c_str()), 0);
  ASSERT_EQ(symlink(dir.File("a").c_str(), dir.File("soft").c_str()), 0);
  EXPECT_TRUE(platform::IsSameFileObject(dir.File("a"), dir.File("hard")));
  EXPECT_TRUE(platform::IsSameFileObject(dir.File("a"), dir.File("soft")));
  EXPECT_TRUE(platform::IsSameFileObject(dir.path(), dir.path() + "/."));
  EXPECT_FALSE(platform::IsSameFileObject(dir.File("a"), dir.File("b")));
  EXPECT_FALSE(platform::IsSameFileObject(dir.File("a"), dir.File("missing")));
}

}  // namespace
