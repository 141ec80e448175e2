// The start-up of the built zrharness: what main does before any mode runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/test_support.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// The expected table is this header, an empty line and one row, compared as a whole, so a single
// line of console report in the file fails the test.
const char kHeader[] =
    "FILE, WIDTH, HEIGHT, THREAD, FPS, PSNR, SSIM, QPISlice, BITRATE, CODEC,PRESET,OPTSTRING\n";

// The program runs in work/, because -compare reads configure/ below its current folder and writes
// to ../result/ beside it.
TEST(Startup, AClosedStandardOutputNeverLetsTheReportIntoATable) {
  TempDir root;
  const std::string work = root.File("work");
  ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((work + "/configure").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(root.File("result").c_str(), 0755), 0);
  // A clip that is missing keeps the run short; its row is still written.
  WriteFile(work + "/configure/t.xml",
            "<?xml version=\"1.0\"?>\n<tests>\n  <test yuvfile=\"missing.yuv\" encodetype=\"100\" "
            "width=\"352\" height=\"288\" fps=\"30\" frameCount=\"3\" rc_mode=\"0\" "
            "preset=\"fast\" optstring=\"\">\n    <QPISlice value=\"30\"/>\n  </test>\n</tests>\n");
  const std::string program = testing_support::BinaryFolder() + "zrharness";
  for (const char* redirect : {">&-", ">&- 2>&-", "<&- >&- 2>&-"}) {
    // sh takes the first word after the script as $0, so the program's path needs no quoting in
    // it, and exec makes the program's exit status the one seen here: 1, as the missing clip fails
    // its row.
    const testing_support::ProcessResult run = testing_support::RunProgram(
        "sh", {"-c", std::string("exec \"$0\" -compare ") + redirect, program}, work, 120);
    EXPECT_EQ(run.status, 1) << redirect;
    EXPECT_EQ(ReadFile(root.File("result/t.xml.csv")),
              std::string(kHeader) +
                  "\nmissing.yuv, 352, 288, 0, 0.000000, 0.000000, 0.000000, 30, 0.000000,"
                  " X264,fast,")
        << redirect;
  }
}

}  // namespace
