// The batch with the real encode run and quality measurement, on the scriptable fake encoder
// library: each row's rate point reaches the encoder configuration, and the measurements that the
// encode run stores come out in the row.
#include <gtest/gtest.h>

#include <string>

#include "compare/compare_batch.h"
#include "tests/csv_test_parser.h"
#include "tests/fake_encoder.h"
#include "tests/test_support.h"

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

}  // namespace
