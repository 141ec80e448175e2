// Helpers the tests of the -scale mode and its module loader share: the lines a conversion pass
// prints, and the loader's guard file placed below a temporary folder.
#ifndef ZRHARNESS_CONVERT_TESTLIBS_SCALE_TEST_SUPPORT_H_
#define ZRHARNESS_CONVERT_TESTLIBS_SCALE_TEST_SUPPORT_H_

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "tests/test_support.h"

namespace scale_testing {

// The subfolder of the temporary folder in which the loader looks for "nvcuda.dll".
constexpr char kGuardSubfolder[] = "{5B7D0A3E-91C4-4F2B-A6D8-0C3E7F19B2A4}";

// Returns the lines a pass prints for frames frames, numbered from 0.
inline std::string FrameLines(int frames) {
  std::string lines;
  char line[64];
  for (int i = 0; i < frames; ++i) {
    std::snprintf(line, sizeof line, "Finish process frame %5d\n", i);
    lines += line;
  }
  return lines;
}

// Puts a file "nvcuda.dll" into the guard subfolder of temporaryFolder (given without a trailing
// separator); returns false when the subfolder could not be made.
inline bool PutGuardFile(const std::string& temporaryFolder) {
  const std::string subfolder = temporaryFolder + "/" + kGuardSubfolder;
  if (mkdir(subfolder.c_str(), 0700) != 0) return false;
  testing_support::WriteFile(subfolder + "/nvcuda.dll", "x");
  return true;
}

}  // namespace scale_testing

#endif  // ZRHARNESS_CONVERT_TESTLIBS_SCALE_TEST_SUPPORT_H_
