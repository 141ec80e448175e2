#include "config/file_options.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/test_support.h"

using namespace config;

namespace {

TEST(FileOptions, NamesTheOptionAtTheTopOrInsideAParamsOption) {
  const struct {
    const char* optstring;
    const char* option;  // "" when nothing is refused
    const char* item;
  } cases[] = {
      {"preset=veryfast tune=psnr x264-params=ref=2:bframes=3", "", ""},
      {"preset=8 svtav1-params=pass=2:stats=MISSING", "pass", "svtav1-params=pass=2:stats=MISSING"},
      {"svtav1-params=tile-columns=1:recon=/tmp/r.yuv", "recon",
       "svtav1-params=tile-columns=1:recon=/tmp/r.yuv"},
      {"svtav1-params=stat-file=s.txt:enable-stat-report=1", "stat-file",
       "svtav1-params=stat-file=s.txt:enable-stat-report=1"},
      {"x265-params=csv=log.csv:csv-log-level=2", "csv", "x265-params=csv=log.csv:csv-log-level=2"},
      {"x265-params=analysis_save=a.dat", "analysis_save", "x265-params=analysis_save=a.dat"},
      {"x265-params=Analysis-Load=a.dat", "Analysis-Load", "x265-params=Analysis-Load=a.dat"},
      {"x265-params=scaling-list=default", "", ""},
      {"x265-params=scaling-list=matrix.txt", "scaling-list",
       "x265-params=scaling-list=matrix.txt"},
      {"x264-params=dump-yuv=r.yuv", "dump-yuv", "x264-params=dump-yuv=r.yuv"},
      {"x264opts=pass=1", "pass", "x264opts=pass=1"},
      {"preset=fast stats=x264.log", "stats", "stats=x264.log"},
      {"passlogfile=p", "passlogfile", "passlogfile=p"},
      {"flags=+pass1", "flags pass1", "flags=+pass1"},
      {"flags=+cgop", "", ""},
      {"aom-params=passes=2", "passes", "aom-params=passes=2"},
      // Only the params options hand their value on as parameters.
      {"tune=recon", "", ""},
  };
  const testing_support::ScopedEnv unset("ZR_ALLOW_FILE_OPTIONS", "0");
  for (const auto& c : cases) {
    std::string item = "stale";
    EXPECT_EQ(FileOption(c.optstring, &item), c.option) << c.optstring;
    EXPECT_EQ(item, c.item) << c.optstring;
    EXPECT_EQ(FileOptionProblem(c.optstring).empty(), std::string(c.option).empty()) << c.optstring;
  }
}

TEST(FileOptions, TheProblemNamesItemAndOptionAndTheOptInLetsItThrough) {
  const std::string optstring = "preset=8 svtav1-params=recon=r.yuv";
  {
    const testing_support::ScopedEnv unset("ZR_ALLOW_FILE_OPTIONS", "");
    EXPECT_FALSE(FileOptionsAllowed());
    EXPECT_EQ(FileOptionProblem(optstring),
              "optstring item \"svtav1-params=recon=r.yuv\": recon makes the encoder read or "
              "write files of its own or run more than one pass");
  }
  const testing_support::ScopedEnv allowed("ZR_ALLOW_FILE_OPTIONS", "1");
  EXPECT_TRUE(FileOptionsAllowed());
  EXPECT_EQ(FileOptionProblem(optstring), "");
}

}  // namespace
