/*
 * Tests the module list against the running test process, before and after it loads one more
 * library, and tests that a file's identity changes with its bytes. The two meet in the first
 * test, where each listed path must be one ReadFileIdentity can read. The second works in a
 * temporary folder through shell commands.
 */
#include "platform/loaded_modules.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/file_identity.h"
#include "tests/test_support.h"

namespace {

// Looks for name anywhere in the path, so "libc.so" matches "/lib/libc.so.6" whatever the folder
// or version.
bool HasModule(const std::vector<std::string>& paths, const std::string& name) {
  return std::any_of(paths.begin(), paths.end(), [&name](const std::string& path) {
    return path.find(name) != std::string::npos;
  });
}

// Every path names a file; the C library is there, and so is a library loaded later.
TEST(LoadedModules, ListsTheLibrariesLoadedAtStartAndSince) {
  const std::vector<std::string> before = platform::LoadedModulePaths();
  EXPECT_TRUE(HasModule(before, "libc.so")) << before.size();
  EXPECT_TRUE(std::is_sorted(before.begin(), before.end()));
  for (const std::string& path : before) {
    platform::FileIdentity identity;
    std::string reason;
    EXPECT_TRUE(platform::ReadFileIdentity(path, &identity, &reason)) << path << ": " << reason;
  }
  // If the library were already there, finding it after dlopen would prove nothing.
  ASSERT_FALSE(HasModule(before, "libexpat.so"));
  void* expat = dlopen("libexpat.so.1", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(expat, nullptr);
  EXPECT_TRUE(HasModule(platform::LoadedModulePaths(), "libexpat.so"));
  dlclose(expat);
}

// A file written in place shows a new identity even with its old modification time put back.
TEST(FileIdentity, AFileWrittenInPlaceIsAnotherIdentity) {
  testing_support::TempDir dir;
  const std::string path = dir.File("lib.so");
  testing_support::WriteFile(path, "one");
  platform::FileIdentity first, again, rewritten;
  std::string reason;
  ASSERT_TRUE(platform::ReadFileIdentity(path, &first, &reason)) << reason;
  ASSERT_TRUE(platform::ReadFileIdentity(path, &again, &reason)) << reason;
  EXPECT_EQ(first, again);
  // "two" is as long as "one" and > keeps the inode, so with the time put back the identity must
  // differ by something else.
  ASSERT_EQ(std::system(("cp -p '" + path + "' '" + dir.File("old") + "' && printf two > '" + path +
                         "' && touch -r '" + dir.File("old") + "' '" + path + "'")
                            .c_str()),
            0);
  ASSERT_TRUE(platform::ReadFileIdentity(path, &rewritten, &reason)) << reason;
  EXPECT_EQ(rewritten.modifiedNs, first.modifiedNs);
  EXPECT_NE(rewritten, first);
  EXPECT_FALSE(platform::ReadFileIdentity(dir.path(), &rewritten, &reason));
}

}  // namespace
