// The row pieces of the batch: the plan's order, the status of a row from its two steps, and the
// row's result line.
#include "compare/row.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "encoder/encoder_catalog.h"
#include "tests/fake_encoder.h"
#include "tests/test_support.h"

using namespace compare;

namespace {

TEST(PlanRows, BitrateRowsBeforeQpRowsCaseByCase) {
  std::vector<config::TestCase> cases(3);
  cases[0].qpList = {30, 35};
  cases[0].bitrateList = {1000, 2000};
  cases[2].qpList = {22};
  const std::vector<results::RowPlan> rows = PlanRows(cases);
  ASSERT_EQ(rows.size(), 5u);
  const std::vector<std::vector<int>> expected = {
      {0, 0, 1000}, {0, 0, 2000}, {0, 1, 30}, {0, 1, 35}, {2, 1, 22}};
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(static_cast<int>(rows[i].caseIndex), expected[i][0]) << i;
    EXPECT_EQ(rows[i].kind == results::RateKind::kQp ? 1 : 0, expected[i][1]) << i;
    EXPECT_EQ(rows[i].value, expected[i][2]) << i;
  }
}

// A case's scales: every rate point at each scale in turn, each row with its encoded size; the
// row's case carries it, and its line says it.
TEST(PlanRows, ScalesRepeatTheRatePointsAtEachSize) {
  std::vector<config::TestCase> cases(2);
  cases[0].width = 1280;
  cases[0].height = 720;
  cases[0].scales = "1;1.5;2";
  cases[0].bitrateList = {1000};
  cases[0].qpList = {30};
  cases[1].scales = "2";  // no size to divide: the row says so when it runs
  cases[1].qpList = {22};
  const std::vector<results::RowPlan> rows = PlanRows(cases);
  ASSERT_EQ(rows.size(), 7u);
  const struct {
    size_t caseIndex;
    bool qp;
    int32_t value;
    double scale;
    int32_t width, height;
  } expected[] = {{0, false, 1000, 1, 0, 0},       {0, true, 30, 1, 0, 0},
                  {0, false, 1000, 1.5, 854, 480}, {0, true, 30, 1.5, 854, 480},
                  {0, false, 1000, 2, 640, 360},   {0, true, 30, 2, 640, 360},
                  {1, true, 22, 2, 0, 0}};
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].caseIndex, expected[i].caseIndex) << i;
    EXPECT_EQ(rows[i].kind == results::RateKind::kQp, expected[i].qp) << i;
    EXPECT_EQ(rows[i].value, expected[i].value) << i;
    EXPECT_EQ(rows[i].scale, expected[i].scale) << i;
    EXPECT_EQ(rows[i].encodedWidth, expected[i].width) << i;
    EXPECT_EQ(rows[i].encodedHeight, expected[i].height) << i;
  }
  config::TestCase rowCase = RowCase(cases[0], rows[5]);
  EXPECT_EQ(rowCase.scale, 2);
  EXPECT_EQ(rowCase.encodedWidth, 640);
  EXPECT_EQ(rowCase.encodedHeight, 360);
  rowCase.measuredBitrate = 500;
  results::RowResult result;
  EXPECT_EQ(RowLineText(rowCase, result),
            "psnr 0.000000, ssim 0.000000, fps 0.000000, bitrate 500.000000, scale 2 (640x360)\n");
  // Without a size the scaled row fails before anything is opened.
  config::TestCase unsized = RowCase(cases[1], rows[6]);
  const results::RowResult failed = RunRow(unsized, rows[6]);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.reason,
            "scale: scale 2 needs the clip's size (the case's width and height) to divide");
  unsized.inputFile = "b.yuv";
  EXPECT_EQ(RowFailureLine(unsized, rows[6], failed),
            "Row failed: b.yuv scale 2 QP 22: " + failed.reason + "\n");
}

TEST(RowCase, SetsOnlyTheRowsRatePoint) {
  config::TestCase parsed;
  parsed.inputFile = "a.yuv";
  parsed.bitrateList = {500};
  parsed.qpList = {30};
  const config::TestCase bitrateRow = RowCase(parsed, {0, results::RateKind::kBitrate, 500});
  EXPECT_EQ(bitrateRow.bitrate, 500);
  EXPECT_EQ(bitrateRow.curQP, 0);
  const config::TestCase qpRow = RowCase(parsed, {0, results::RateKind::kQp, 30});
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
    results::RowResult result;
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
  config::TestCase rowCase;
  rowCase.measuredFps = 12.5;
  rowCase.measuredBitrate = 345.25;
  results::RowResult result;
  result.quality.psnr[0] = 41.1234564;
  result.quality.ssim[0] = INFINITY;
  testing::internal::CaptureStdout();
  PrintRowLine(rowCase, result);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "psnr 41.123456, ssim inf, fps 12.500000, bitrate 345.250000\n");
}

TEST(RatePointProblem, RefusesWhatTheEncoderWouldNotCodeAsLabelled) {
  struct Case {
    int32_t encoderId;
    results::RateKind kind;
    int32_t value;
    const char* problem;  // "" when the rate point is fine
  };
  const std::vector<Case> cases = {
      {100, results::RateKind::kQp, 0, ""},
      {100, results::RateKind::kQp, 51, ""},
      {100, results::RateKind::kQp, 52,
       "QP 52 is outside the range 0..51 that Libx264 Codec codes as given"},
      {100, results::RateKind::kQp, 100,
       "QP 100 is outside the range 0..51 that Libx264 Codec codes as given"},
      {101, results::RateKind::kQp, -1,
       "QP -1 is outside the range 0..51 that Libx265 Codec codes as given"},
      {2, results::RateKind::kQp, 0,
       "QP 0 is outside the range 1..51 that INTEL H264/AVC Codec codes as given"},
      {7, results::RateKind::kQp, 100, ""},  // no such encoder: the encode run says so
      {100, results::RateKind::kBitrate, 1, ""},
      {100, results::RateKind::kBitrate, 0,
       "bitrate 0 is no target bitrate (a bitrate row needs at least 1 kbit/s)"},
      {101, results::RateKind::kBitrate, -1,
       "bitrate -1 is no target bitrate (a bitrate row needs at least 1 kbit/s)"},
  };
  for (const Case& c : cases) {
    config::TestCase parsed;
    parsed.encoderId = c.encoderId;
    const results::RowPlan row = {0, c.kind, c.value};
    EXPECT_EQ(RatePointProblem(RowCase(parsed, row), row), c.problem)
        << c.encoderId << " " << c.value;
  }
}

TEST(JudgeRow, FailedRowKeepsNoQualityValues) {
  results::RowResult result;
  result.encode.ok = true;
  result.encode.packetsEncoded = 10;
  result.quality.ok = true;
  result.quality.framesDecoded = 9;
  result.quality.psnr[0] = 41;
  result.quality.ssim[0] = 0.9;
  result.quality.globalPsnr = 40;
  result.quality.pooledPsnr[1] = 39;
  result.quality.frames.resize(9);
  JudgeRow(result);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.quality.psnr[0], 0.0);
  EXPECT_EQ(result.quality.ssim[0], 0.0);
  EXPECT_EQ(result.quality.globalPsnr, 0.0);
  EXPECT_EQ(result.quality.pooledPsnr[1], 0.0);
  EXPECT_TRUE(result.quality.frames.empty());
  EXPECT_EQ(result.quality.framesDecoded, 9);  // what the decoder left stays known
}

TEST(RowFailureLine, NamesTheClipTheRatePointAndTheReason) {
  config::TestCase rowCase;
  rowCase.inputFile = "clips/a.yuv";
  results::RowResult result;
  result.reason = "encode: R";
  EXPECT_EQ(RowFailureLine(rowCase, {0, results::RateKind::kQp, 30}, result),
            "Row failed: clips/a.yuv QP 30: encode: R\n");
  EXPECT_EQ(RowFailureLine(rowCase, {0, results::RateKind::kBitrate, 500}, result),
            "Row failed: clips/a.yuv bitrate 500: encode: R\n");
}

// Rows run with the fake encoder library and a stand-in decoder that leaves a marker when it is
// started, so a row's steps can be seen without any real encoder.
class RunRowTest : public testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    clip_ = dir_.File("clip.yuv");
    testing_support::WriteNumberedClip(clip_, 16, 16, 4);
    parsed_.inputFile = clip_;
    parsed_.outputFile = clip_ + ".h264";
    parsed_.decodeFile = clip_ + "decode.yuv";
    parsed_.encoderId = 100;
    parsed_.width = 16;
    parsed_.height = 16;
    parsed_.fps = 25;
    parsed_.frameCount = 4;
    parsed_.rcMode = 0;
  }

  // Runs the row; returns what it printed.
  std::string Run(config::TestCase& rowCase, const results::RowPlan& row) {
    testing::internal::CaptureStdout();
    result_ = RunRow(rowCase, row);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }

  bool DecoderStarted() const { return testing_support::FileExists(marker_); }

  testing_support::TempDir dir_;
  std::string clip_;
  std::string marker_ = dir_.File("decoder-started");
  testing_support::StandInDecoder decoder_{"touch '" + marker_ + "'"};
  config::TestCase parsed_;
  results::RowResult result_;
};

TEST_F(RunRowTest, RefusedRatePointTouchesNothing) {
  const results::RowPlan row = {0, results::RateKind::kQp, 100};
  config::TestCase rowCase = RowCase(parsed_, row);
  const std::string out = Run(rowCase, row);
  EXPECT_EQ(out,
            "Row failed: " + clip_ +
                " QP 100: rate point: QP 100 is outside the range 0..51 that Libx264 Codec codes "
                "as given\npsnr 0.000000, ssim 0.000000, fps 0.000000, bitrate 0.000000\n");
  EXPECT_FALSE(result_.ok);
  EXPECT_TRUE(fake::log().calls.empty());
  EXPECT_FALSE(testing_support::FileExists(parsed_.outputFile));
  EXPECT_FALSE(DecoderStarted());
}

TEST_F(RunRowTest, RefusedOptionTouchesNothingUnlessAllowed) {
  const results::RowPlan row = {0, results::RateKind::kQp, 30};
  parsed_.optstring = "preset=fast x264-params=dump-yuv=r.yuv";
  config::TestCase rowCase = RowCase(parsed_, row);
  {
    const testing_support::ScopedEnv unset("ZR_ALLOW_FILE_OPTIONS", "");
    EXPECT_EQ(Run(rowCase, row),
              "Row failed: " + clip_ +
                  " QP 30: options: optstring item \"x264-params=dump-yuv=r.yuv\": dump-yuv makes "
                  "the encoder read or write files of its own or run more than one pass; refused "
                  "(ZR_ALLOW_FILE_OPTIONS=1 lets it run)\npsnr 0.000000, ssim 0.000000, fps "
                  "0.000000, bitrate 0.000000\n");
    EXPECT_TRUE(fake::log().calls.empty());
    EXPECT_FALSE(testing_support::FileExists(parsed_.outputFile));
  }
  const testing_support::ScopedEnv allowed("ZR_ALLOW_FILE_OPTIONS", "1");
  Run(rowCase, row);
  EXPECT_FALSE(fake::log().calls.empty());
}

// Counts what a row's encode tells its watcher.
class CountingWatcher : public encode::EncodeWatcher {
 public:
  void EncoderStarts(const config::TestCase& runCase) override {
    ++starts;
    width = runCase.width;
    EXPECT_EQ(moves + dones, 0);
  }
  void EncoderMoved() override {
    ++moves;
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(dones, 0);
  }
  void EncoderDone() override { ++dones; }
  int starts = 0, moves = 0, dones = 0;
  int32_t width = 0;
};

TEST_F(RunRowTest, TheWatcherHearsTheEncoderStartMoveOnAndEnd) {
  const results::RowPlan row = {0, results::RateKind::kQp, 30};
  config::TestCase rowCase = RowCase(parsed_, row);
  CountingWatcher watcher;
  RowOptions options;
  options.watcher = &watcher;
  testing::internal::CaptureStdout();
  RunRow(rowCase, row, options);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(watcher.starts, 1);
  EXPECT_EQ(watcher.width, 16);
  EXPECT_EQ(watcher.moves, 8);  // four pictures in, four packets out
  EXPECT_EQ(watcher.dones, 1);
}

TEST(RowTimeLimitMs, GrowsWithThePictureAndTheVariableReplacesIt) {
  {
    const testing_support::ScopedEnv unset("ZR_ROW_TIME_LIMIT_MS", "");
    testing::internal::CaptureStdout();
    EXPECT_EQ(RowTimeLimitMs(352, 288), kRowBaseTimeMs + 352 * 288 / kRowPixelsPerMs);
    // "" is no number: said, and the rule applies.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ZR_ROW_TIME_LIMIT_MS=\"\" is not a number of milliseconds from 1 to 4294967295; "
              "the default limit applies\n");
  }
  {
    const testing_support::ScopedEnv set("ZR_ROW_TIME_LIMIT_MS", "1234");
    EXPECT_EQ(RowTimeLimitMs(3840, 2160), 1234u);
  }
  for (const char* bad : {"0", "-5", "12ms", "4294967296"}) {
    const testing_support::ScopedEnv set("ZR_ROW_TIME_LIMIT_MS", bad);
    testing::internal::CaptureStdout();
    EXPECT_EQ(RowTimeLimitMs(1920, 1080), kRowBaseTimeMs + 1920 * 1080 / kRowPixelsPerMs) << bad;
    EXPECT_NE(testing::internal::GetCapturedStdout().find("the default limit applies"),
              std::string::npos);
  }
}

TEST_F(RunRowTest, BitstreamThatCannotBeWrittenIsNeverDecoded) {
  // /dev/full plays the full disk: every byte is lost at the flush.
  const results::RowPlan row = {0, results::RateKind::kQp, 30};
  config::TestCase rowCase = RowCase(parsed_, row);
  rowCase.outputFile = "/dev/full";
  const std::string out = Run(rowCase, row);
  const std::string line = "\nRow failed: " + clip_ +
                           " QP 30: encode: cannot write the bitstream file /dev/full: flush "
                           "failed: No space left on device\npsnr 0.000000, ssim 0.000000, fps ";
  EXPECT_NE(out.find(".\n" + line.substr(1)), std::string::npos) << out;
  EXPECT_FALSE(result_.ok);
  EXPECT_FALSE(DecoderStarted());
  // The encode did run: its measurements stay in the row.
  EXPECT_GT(rowCase.measuredBitrate, 0.0);
}

TEST_F(RunRowTest, EncodeThatFailsIsNeverDecodedAndDecodeThatFailsIsNeverMeasured) {
  const results::RowPlan row = {0, results::RateKind::kQp, 30};
  {
    fake::script().refusedPictures = {1};
    config::TestCase rowCase = RowCase(parsed_, row);
    const std::string out = Run(rowCase, row);
    EXPECT_EQ(result_.reason, "encode: 1 of 4 pictures refused: fake: picture refused");
    EXPECT_FALSE(DecoderStarted());
    EXPECT_NE(out.find("\n.\nRow failed: " + clip_ + " QP 30: encode: 1 of 4"), std::string::npos)
        << out;
  }
  {
    // The stand-in writes nothing into the decode file the row made for it: started, but
    // nothing to measure.
    fake::Reset();
    config::TestCase rowCase = RowCase(parsed_, row);
    const std::string out = Run(rowCase, row);
    EXPECT_TRUE(DecoderStarted());
    EXPECT_EQ(result_.reason, "quality: the decode file " + parsed_.decodeFile +
                                  " holds 0 frames, the encoder gave 4 pictures");
    EXPECT_NE(
        out.find(" -y " + parsed_.decodeFile + "\nRow failed: " + clip_ + " QP 30: quality: "),
        std::string::npos)
        << out;
    EXPECT_EQ(out.find("PSNR Y:"), std::string::npos) << out;
  }
}

}  // namespace

// Every catalogue encoder's row gives its own estimates: pixels x frames x its cost factor, and
// its frames in flight in frame sizes plus the process; an id outside the catalogue x264's.
TEST(ExpectedRow, CostAndMemoryOfEveryCatalogueEncoderAreItsRows) {
  config::TestCase rowCase;
  rowCase.width = 1920;
  rowCase.height = 1080;
  rowCase.frameCount = 60;
  const double pixels = 1920.0 * 1080.0;
  const double processBytes = 96.0 * 1024 * 1024;
  for (const encoder::EncoderEntry& entry : encoder::encoderCatalog) {
    SCOPED_TRACE(entry.id);
    rowCase.encoderId = entry.id;
    EXPECT_DOUBLE_EQ(ExpectedRowCost(rowCase), pixels * 60 * entry.costFactor);
    EXPECT_EQ(ExpectedRowMemory(rowCase),
              static_cast<uint64_t>(pixels * 1.5 * entry.framesInFlight + processBytes));
  }
  rowCase.encoderId = 7;
  EXPECT_DOUBLE_EQ(ExpectedRowCost(rowCase), pixels * 60);
  EXPECT_EQ(ExpectedRowMemory(rowCase), static_cast<uint64_t>(pixels * 1.5 * 100 + processBytes));
}
