// The row pieces of the batch: the plan's order, the status of a row from its two steps, and the
// row's result line.
#include "compare/row.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

TEST(PlanRows, BitrateRowsBeforeQpRowsCaseByCase) {
  std::vector<TestCase> cases(3);
  cases[0].qpList = {30, 35};
  cases[0].bitrateList = {1000, 2000};
  cases[2].qpList = {22};
  const std::vector<RowPlan> rows = PlanRows(cases);
  ASSERT_EQ(rows.size(), 5u);
  const std::vector<std::vector<int>> expected = {
      {0, 0, 1000}, {0, 0, 2000}, {0, 1, 30}, {0, 1, 35}, {2, 1, 22}};
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(static_cast<int>(rows[i].caseIndex), expected[i][0]) << i;
    EXPECT_EQ(rows[i].kind == RateKind::kQp ? 1 : 0, expected[i][1]) << i;
    EXPECT_EQ(rows[i].value, expected[i][2]) << i;
  }
}

TEST(RowCase, SetsOnlyTheRowsRatePoint) {
  TestCase parsed;
  parsed.inputFile = "a.yuv";
  parsed.bitrateList = {500};
  parsed.qpList = {30};
  const TestCase bitrateRow = RowCase(parsed, {0, RateKind::kBitrate, 500});
  EXPECT_EQ(bitrateRow.bitrate, 500);
  EXPECT_EQ(bitrateRow.curQP, 0);
  const TestCase qpRow = RowCase(parsed, {0, RateKind::kQp, 30});
  EXPECT_EQ(qpRow.bitrate, 0);
  EXPECT_EQ(qpRow.curQP, 30);
  EXPECT_EQ(qpRow.inputFile, "a.yuv");
}

TEST(JudgeRow, FailsARowThatDidNotMeasureWhatItSays) {
  struct Case {
    const char* what;
    bool encodeOk;
    bool qualityOk;
    int32_t packets;
    int32_t decoded;
    const char* reason;  // "" when the row is ok
  };
  const std::vector<Case> cases = {
      {"both steps ok, every picture decoded", true, true, 10, 10, ""},
      {"encode failed", false, true, 10, 10, "encode: E"},
      {"quality failed", true, false, 10, 10, "quality: Q"},
      {"frames missing", true, true, 10, 8,
       "quality: the decoder gave 8 frames for 10 encoded pictures"},
  };
  for (const Case& c : cases) {
    RowResult result;
    result.encode.ok = c.encodeOk;
    result.encode.reason = c.encodeOk ? "" : "E";
    result.encode.packetsEncoded = c.packets;
    result.quality.ok = c.qualityOk;
    result.quality.reason = c.qualityOk ? "" : "Q";
    result.quality.framesDecoded = c.decoded;
    JudgeRow(result);
    EXPECT_EQ(result.ok, std::string(c.reason).empty()) << c.what;
    EXPECT_EQ(result.reason, c.reason) << c.what;
  }
}

TEST(PrintRowLine, ShowsTheTablesTextsAndTheCasesMeasurements) {
  TestCase rowCase;
  rowCase.measuredFps = 12.5;
  rowCase.measuredBitrate = 345.25;
  RowResult result;
  result.quality.psnr[0] = 41.1234564;
  result.quality.ssim[0] = INFINITY;
  testing::internal::CaptureStdout();
  PrintRowLine(rowCase, result);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "psnr 41.123456, ssim inf, fps 12.500000, bitrate 345.250000\n");
}

}  // namespace
