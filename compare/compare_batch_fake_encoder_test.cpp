// The batch with the real encode run and quality measurement, on the scriptable fake encoder
// library: each row's rate point reaches the encoder configuration, and the measurements that the
// encode run stores come out in the row.
#include <gtest/gtest.h>

#include <string>

#include "compare/compare_batch.h"
#include "compare/row.h"
#include "compare/testing/plan_row_source.h"
#include "tests/allocation_failure.h"
#include "tests/csv_test_parser.h"
#include "tests/fake_encoder.h"
#include "tests/test_support.h"

using namespace compare;

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(CompareBatchWithFakeEncoder, HandsEachRatePointToTheEncoderAndWritesItsMeasurements) {
  fake::Reset();
  TempDir dir;
  testing_support::WriteNumberedClip(dir.File("clip.yuv"), 64, 48, 4);
  WriteFile(dir.File("tests.xml"),
            "<tests><test yuvfile=\"" + dir.File("clip.yuv") +
                "\" encodetype=\"100\" width=\"64\" height=\"48\" fps=\"30\" frameCount=\"4\""
                " rc_mode=\"0\" optstring=\"tune=psnr\">"
                "<bitrate value=\"1001\"/><QPISlice value=\"30\"/></test></tests>");

  CompareBatch batch;
  batch.configPath = dir.File("tests.xml");
  batch.resultPath = dir.File("tests.xml.csv");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(batch.RunConfigFile(), 0);
  const std::string out = ::testing::internal::GetCapturedStdout();

  // The bitrate row carries the bitrate and (rc_mode 0) QP 0; the QP row its QP and no bitrate.
  ASSERT_EQ(fake::log().configs.size(), 2u) << out;
  EXPECT_EQ(fake::log().configs[0].bitrate1, 1001);
  EXPECT_EQ(fake::log().configs[0].bitrate3, 500);
  EXPECT_EQ(fake::log().configs[0].qp, 0);
  EXPECT_EQ(fake::log().configs[1].bitrate1, 0);
  EXPECT_EQ(fake::log().configs[1].qp, 30);
  EXPECT_EQ(fake::log().liveObjects, 0);

  // Four packets of 16 bytes at 30 pictures per second: 3.84 kbit/s, in the line and the row.
  EXPECT_NE(out.find(", bitrate 3.840000\n"), std::string::npos) << out;
  const auto records = csv_test::Parse(ReadFile(batch.resultPath));
  ASSERT_EQ(records.size(), 4u);
  for (size_t i : {2u, 3u}) {
    ASSERT_EQ(records[i].size(), 12u);
    EXPECT_EQ(records[i][0], dir.File("clip.yuv"));
    EXPECT_EQ(records[i][8], " 3.840000");
    EXPECT_EQ(records[i][11], "tune=psnr");
  }
  EXPECT_EQ(records[2][7], " 0");
  EXPECT_EQ(records[3][7], " 30");
  fake::Reset();
}

// A row that runs out of memory in the middle of its encode run fails with one message naming
// its input and rate point; the next row runs as if nothing had happened.
TEST(CompareBatchWithFakeEncoder, ARowThatRunsOutOfMemoryFailsAndTheNextOneRuns) {
  if (!testing_support::AllocationFailureAvailable()) {
    GTEST_SKIP() << "the address sanitizer's allocator cannot be made to fail";
  }
  fake::Reset();
  TempDir dir;
  const std::string clip = dir.File("clip.yuv");
  testing_support::WriteNumberedClip(clip, 64, 48, 4);
  config::TestCase parsed;
  parsed.inputFile = clip;
  parsed.outputFile = clip + ".h264";
  parsed.decodeFile = clip + "decode.yuv";
  parsed.encoderId = 100;
  parsed.width = 64;
  parsed.height = 48;
  parsed.fps = 30;
  parsed.frameCount = 4;
  parsed.bitrateList = {1000, 2000};
  PlanRowSource source({parsed});
  std::vector<results::RowResult> results;
  std::vector<config::TestCase> rowCases;
  int failed = 0;
  SerialRowRunner runner;
  ::testing::internal::CaptureStdout();
  runner.Run(
      source,
      [&](const RowTicket& ticket) {
        // One allocation of the first row's work fails: the first of 16 KiB or more (the encode
        // run's parameter-set area); the case's own copies are smaller.
        if (ticket.id == 0) testing_support::ArmAllocationFailure(16 * 1024, false);
      },
      [&](const RowTicket&, const config::TestCase& rowCase, const results::RowResult& result) {
        failed += testing_support::DisarmAllocationFailure();
        rowCases.push_back(rowCase);
        results.push_back(result);
      });
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(failed, 1) << out;
  ASSERT_EQ(results.size(), 2u);
  EXPECT_FALSE(results[0].ok);
  EXPECT_EQ(results[0].reason, kRowOutOfMemory);
  EXPECT_EQ(rowCases[0].inputFile, clip);  // the table still names the row's input
  EXPECT_EQ(rowCases[0].bitrate, 1000);
  const std::string message = "Error: not enough memory to run the row at bitrate 1000 of " + clip;
  EXPECT_NE(out.find(message + "\n"), std::string::npos) << out;
  EXPECT_EQ(out.find(message), out.rfind(message)) << out;
  EXPECT_EQ(out.find("bitrate 2000 of"), std::string::npos) << out;
  EXPECT_TRUE(results[1].encode.finished) << results[1].reason;
  EXPECT_EQ(rowCases[1].bitrate, 2000);
  EXPECT_EQ(fake::log().liveObjects, 0);
  fake::Reset();
}

}  // namespace
