// The driver's table as the built zrharness gives it: which arguments select a mode, what reaches
// standard output and standard error, and the exit status after the platform's mapping.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace {

using testing_support::ProcessResult;
using testing_support::TempDir;

// Each run gets a temporary folder of its own as working folder, which lives until the result has
// been taken, so the cases in the loops below do not share one.
ProcessResult RunHarness(const std::vector<std::string>& args) {
  TempDir folder;
  return testing_support::RunProgram(testing_support::BinaryFolder() + "zrharness", args,
                                     folder.path(), 120);
}

}  // namespace

TEST(DriverE2e, CircleDoesNothingAndSucceeds) {
  // The second case shows that the first argument alone picks the mode: -all and 100 after it
  // start no probe.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-circle"}, std::vector<std::string>{"-circle", "-all", "100"}}) {
    const ProcessResult run = RunHarness(args);
    EXPECT_EQ(run.status, 0) << args.size();
    EXPECT_EQ(run.out, "") << args.size();
    EXPECT_EQ(run.err, "") << args.size();
  }
}

TEST(DriverE2e, UnrecognisedArgumentsGiveStatusOneAndAHintOnStandardErrorOnly) {
  // Modes match by exact case, a leading minus makes -5 no number, and an empty argument counts as
  // unrecognised, unlike no argument at all.
  for (const char* arg : {"-ALL", "-Compare", "-5", "foo", "", "-Circle"}) {
    const ProcessResult run = RunHarness({arg});
    EXPECT_EQ(run.status, 1) << arg;
    EXPECT_EQ(run.out, "") << arg;
    EXPECT_EQ(run.err.rfind("usage: zrharness ", 0), 0u) << arg << ": " << run.err;
    // The first line break must be the last character. Empty output would pass here too, as npos
    // equals size() - 1 then, so the prefix check above is needed.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
  }
}

// 0x100004 keeps its low byte as the status; ids without a row print nothing.
TEST(DriverE2e, NumericArgumentsProbeTheLeadingNumber) {
  // The leading digits are read as decimal: 12abc probes 12, and 0101 probes 101, not the octal
  // 65.
  const struct {
    const char* arg;
    const char* out;
    int status;
  } cases[] = {{"0", "", 4},
               {"7", "", 4},
               {"12abc", "", 4},
               {"102", "", 4},
               {"100abc", " -- [Libx264 Codec] support.\n", 0},
               {"0101", " -- [Libx265 Codec] support.\n", 0}};
  for (const auto& c : cases) {
    // The -all that follows must not widen the probe to every encoder.
    const ProcessResult run = RunHarness({c.arg, "-all"});
    EXPECT_EQ(run.status, c.status) << c.arg;
    EXPECT_EQ(run.out, c.out) << c.arg;
    EXPECT_EQ(run.err, "") << c.arg;
  }
}

TEST(DriverE2e, NoArgumentAndAllProbeAlike) {
  const ProcessResult none = RunHarness({});
  const ProcessResult all = RunHarness({"-all", "-circle"});
  EXPECT_EQ(none.out, all.out);
  EXPECT_EQ(none.status, all.status);
  EXPECT_EQ(none.err, all.err);
  // x264 and x265 run everywhere, so the mask, and with it the status, holds at least 0x30.
  EXPECT_EQ(none.status & 0x30, 0x30) << none.out;
  // The printed mask must agree with the exit status: status 0x30 expects the line ret =
  // 0x00000030. This holds while the mask fits in the status's low byte.
  char maskLine[32];
  std::snprintf(maskLine, sizeof maskLine, "\nret = 0x%08X\n\n",
                static_cast<unsigned>(none.status));
  EXPECT_NE(none.out.find(maskLine), std::string::npos) << none.out;
}

TEST(DriverE2e, HelpListsTheModesAndPointsAtTheDocumentation) {
  for (const char* arg : {"-h", "--help"}) {
    const ProcessResult run = RunHarness({arg});
    EXPECT_EQ(run.status, 0) << arg;
    EXPECT_EQ(run.err, "") << arg;
    // Parts that begin with a line break and two spaces must start a line of the help; the others
    // may stand anywhere in it.
    for (const char* part :
         {"\n  -compare ", "-jobs N", "-threads T", "\n  -check ", "\n  -scale ", "\n  -unit ",
          "\n  -circle ", "\n  (none), -all ", "\n  -encoders ", "docs/"}) {
      EXPECT_NE(run.out.find(part), std::string::npos) << arg << ": " << part;
    }
  }
}

TEST(DriverE2e, TheUsageNamesEveryModeAndTheOptionsOfCompare) {
  // The wrong case of -check brings up the usage line, compared whole, so a mode or option added
  // to it must be added here too.
  const ProcessResult run = RunHarness({"-Check"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(
      run.err,
      "usage: zrharness [-all | ID | -compare [-jobs N] [-threads T] [-keep-decode] "
      "[-metrics LIST] [-vmaf-models DIR] [-fresh] [-quiet] | -check | -encoders | -scale OPTIONS | -unit | -circle | -h]\n");
}
