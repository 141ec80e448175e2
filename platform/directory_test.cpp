#include "platform/directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/test_support.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

TEST(ListFolder, ReturnsEveryEntryInByteOrderWithDotEntries) {
  TempDir dir;
  for (const char* name : {"b.xml", "B.xml", "a.xml", "\xc3\xa9.xml", "_x", "10", "9"}) {
    WriteFile(dir.File(name), "");
  }
  ASSERT_EQ(mkdir(dir.File("sub.xml").c_str(), 0755), 0);

  std::vector<std::string> names = {"left over"};
  ASSERT_TRUE(platform::ListFolder(dir.path(), names));
  const std::vector<std::string> expected = {".",  "..",    "10",    "9",       "B.xml",
                                             "_x", "a.xml", "b.xml", "sub.xml", "\xc3\xa9.xml"};
  EXPECT_EQ(names, expected);
}

TEST(ListFolder, RefusesMissingFolderAndPlainFile) {
  TempDir dir;
  WriteFile(dir.File("file"), "x");
  for (const std::string& path : {dir.File("missing"), dir.File("file")}) {
    std::vector<std::string> names = {"left over"};
    EXPECT_FALSE(platform::ListFolder(path, names)) << path;
    EXPECT_TRUE(names.empty()) << path;
  }
}

}  // namespace
