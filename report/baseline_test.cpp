/*
 * Checks the comparison of two result folders, A and B, at two levels. The in-memory tests build
 * folders with Row and Folder, pass them to BuildBaseline and look at the pairs, at BaselineText
 * and at GateFailures. The last two write tables to disk with WriteTable and call RunReport,
 * checking its status, its output and the files it leaves. Both levels use one four-point curve,
 * at 1000, 500, 333.3 and 250 kbit/s for 40, 37, 34 and 31 dB, so a rate factor of 1.1 has to come
 * out as +10 %.
 */
#include "report/baseline.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "report/report_cli.h"
#include "tests/test_support.h"

namespace report {
namespace {

results::RowRecord Row(const std::string& preset, int qp, double bitrate, double psnr,
                       const std::string& hash) {
  results::RowRecord row;
  row.clip = "clips/a.yuv";
  row.encoder = "X264";
  row.preset = preset;
  row.optstring = "preset=" + preset;
  row.qpRow = true;
  row.rateValue = qp;
  row.bitrateKbps = bitrate;
  row.psnrY = psnr;
  // A constant offset moves the curves of both folders along the quality axis alike, so the
  // BD-rate over this metric has to equal the one over PSNR-Y.
  row.psnrYuv611 = psnr - 1;
  row.fps = 100;
  row.framesEncoded = 10;
  row.bitstreamSha256 = hash;
  return row;
}

// Two folders made with sameHashes true carry the same hashes, h0 to h3; one made with false gets
// x0 to x3 and shares none with them. Two made with false would match again.
results::FolderContents Folder(const std::string& preset, double rateFactor, bool sameHashes) {
  results::FolderContents contents;
  // Four points are the fewest a BD-rate accepts (kMinCurvePoints), so a test that spoils one row
  // also takes away the curve's BD-rate.
  const int qps[] = {22, 27, 32, 37};
  for (int k = 0; k < 4; ++k) {
    const std::string hash = sameHashes ? "h" + std::to_string(k) : "x" + std::to_string(k);
    // Rate and PSNR fall together as QP goes up, so rate rises with quality as PrepareCurve
    // demands. With k = 2 and a factor of 1.1 the row gets 1000 / 3 * 1.1 = 366.7 kbit/s at 34 dB.
    contents.rows.push_back(Row(preset, qps[k], 1000.0 / (k + 1) * rateFactor, 40.0 - 3 * k, hash));
  }
  return contents;
}

TEST(Baseline, TheSameOutputIsSaidToBeIdentical) {
  const Baseline baseline =
      BuildBaseline(Folder("medium", 1, true), Folder("medium", 1, true), BdMethod::kPchip);
  ASSERT_EQ(baseline.pairs.size(), 1u);
  const BaselinePair& pair = baseline.pairs[0];
  EXPECT_TRUE(pair.allIdentical);
  ASSERT_EQ(pair.clips.size(), 1u);
  EXPECT_TRUE(pair.clips[0].identical);
  EXPECT_EQ(pair.meanRateY, 0.0);
  EXPECT_NE(BaselineText(baseline).find("identical output"), std::string::npos);
}

// B spends 10 % more bits for the same quality: +10 % BD-rate, twice the time gives ratio 2.
TEST(Baseline, MoreBitsForTheSameQualityIsAPositiveBdRate) {
  results::FolderContents b = Folder("medium", 1.1, false);
  // Half the speed doubles the time for the 10 frames from 0.1 s to 0.2 s, hence the ratio of 2
  // below.
  for (results::RowRecord& row : b.rows) row.fps = 50;
  const Baseline baseline = BuildBaseline(Folder("medium", 1, true), b, BdMethod::kPchip);
  ASSERT_EQ(baseline.pairs.size(), 1u);
  const BaselinePair& pair = baseline.pairs[0];
  EXPECT_FALSE(pair.allIdentical);
  ASSERT_TRUE(pair.hasMean);
  // Scaling the rates by 1.1 adds ln 1.1 to the log-rate at any quality, so the mean difference is
  // ln 1.1 and expm1 turns it back into 10 %. The tolerance only has to cover rounding.
  EXPECT_NEAR(pair.meanRateY, 10.0, 1e-6);
  EXPECT_NEAR(pair.meanRateYuv, 10.0, 1e-6);
  EXPECT_NEAR(pair.meanTimeRatio, 2.0, 1e-12);
}

// Two option sets standing in for two builds: labels that differ are paired by their order.
TEST(Baseline, FoldersWithoutACommonLabelArePairedInOrderWithANote) {
  const Baseline baseline =
      BuildBaseline(Folder("medium", 1, true), Folder("fast", 1.2, false), BdMethod::kPchip);
  ASSERT_EQ(baseline.pairs.size(), 1u);
  EXPECT_EQ(baseline.pairs[0].labelB, "X264 fast preset=fast");
  ASSERT_EQ(baseline.notes.size(), 1u);
  EXPECT_NE(baseline.notes[0].find("paired"), std::string::npos);
  EXPECT_NEAR(baseline.pairs[0].meanRateY, 20.0, 1e-6);
}

// What makes the gate fail, each with a line naming the curve; it passes only on a complete,
// comparable B within the threshold.
TEST(Baseline, TheGateFailsClosed) {
  const std::string curve =
      "FAIL: B \"X264 medium preset=medium\" against A \"X264 medium preset=medium\" (QP rows) on "
      "clips/a.yuv: ";
  // A case alters fresh folders through change and lists the complete expected result. The lambdas
  // capture nothing, which is what lets them convert to a plain function pointer.
  struct Case {
    const char* name;
    void (*change)(results::FolderContents& a, results::FolderContents& b);
    std::vector<std::string> lines;
  } cases[] = {
      {"B within the threshold", [](results::FolderContents&, results::FolderContents&) {}, {}},
      {"a failed row of B",
       [](results::FolderContents&, results::FolderContents& b) {
         // One failed row is reported twice: for the row itself, with its reason, and for the
         // BD-rate that the three remaining points can no longer give.
         b.rows[1].failed = true;
         b.rows[1].reason = "decoder failed";
       },
       {curve + "1 row of B did not measure (decoder failed)",
        curve + "no BD-rate (PSNR-Y): test curve: fewer than 4 distinct points (3)"}},
      {"a row of B without PSNR-Y",
       [](results::FolderContents&, results::FolderContents& b) { b.rows[2].psnrY = NAN; },
       {curve + "1 row of B did not measure (no PSNR-Y measured)",
        curve + "no BD-rate (PSNR-Y): test curve: fewer than 4 distinct points (3)"}},
      {"three rate points in B",
       [](results::FolderContents&, results::FolderContents& b) { b.rows.pop_back(); },
       {curve + "no BD-rate (PSNR-Y): test curve: fewer than 4 distinct points (3)"}},
      {"the clip missing in B",
       [](results::FolderContents&, results::FolderContents& b) {
         for (results::RowRecord& row : b.rows) row.clip = "clips/other.yuv";
       },
       {curve + "no BD-rate (PSNR-Y): B has no rows of this clip"}},
      {"a configuration of A missing in B",
       [](results::FolderContents& a, results::FolderContents&) {
         // The loop's range binds to a member of the temporary folder, which keeps the whole
         // temporary alive until the loop ends. The medium pair is untouched and stays within the
         // threshold, so the missing label gives the only line.
         for (results::RowRecord row : Folder("slow", 0.9, true).rows) a.rows.push_back(row);
       },
       {"FAIL: A \"X264 slow preset=slow\" has no rows in B"}},
      {"B above the threshold",
       [](results::FolderContents&, results::FolderContents& b) {
         // This comes on top of the factor B is built with: 1.005 * 1.1 = 1.1055, hence +10.55 %
         // in the expected line.
         for (results::RowRecord& row : b.rows) row.bitrateKbps *= 1.1;
       },
       {"FAIL: B \"X264 medium preset=medium\" against A \"X264 medium preset=medium\": mean "
        "BD-rate (PSNR-Y) +10.55 % is above 1.00 %"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for every case, so one change cannot reach the next. The factor 1.005 puts B at
    // +0.5 %, under the limit of 1 %, so a line that appears comes from the case's change.
    results::FolderContents a = Folder("medium", 1, true), b = Folder("medium", 1.005, false);
    c.change(a, b);
    const Baseline baseline = BuildBaseline(a, b, BdMethod::kPchip);
    // Comparing whole vectors fixes the number and the order of the lines; an empty list means
    // that the gate passes.
    EXPECT_EQ(GateFailures(baseline, 1.0), c.lines);
  }
}

// The same bitstreams with a value measured otherwise (a changed decoder or metric) are not
// "identical output": the BD-rate is computed from the values, not taken as 0.
TEST(Baseline, IdenticalOutputNeedsTheSameValuesToo) {
  results::FolderContents b = Folder("medium", 1, true);
  // Only the top point moves, from 40 to 40.05 dB at an unchanged 1000 kbit/s. B then needs less
  // rate for the same quality near the top, so the BD-rate is below zero, while the untouched
  // hashes keep sameStreams true.
  b.rows[0].psnrY += 0.05;
  const Baseline baseline = BuildBaseline(Folder("medium", 1, true), b, BdMethod::kPchip);
  ASSERT_EQ(baseline.pairs.size(), 1u);
  const BaselineClip& clip = baseline.pairs[0].clips[0];
  EXPECT_FALSE(clip.identical);
  EXPECT_TRUE(clip.sameStreams);
  EXPECT_FALSE(baseline.pairs[0].allIdentical);
  ASSERT_TRUE(clip.rateY.ok);
  EXPECT_LT(clip.rateY.value, 0);
  EXPECT_NE(BaselineText(baseline).find("| same bitstreams, measured values differ\n"),
            std::string::npos);
}

// The encode-time ratio says how many runs it rests on; repeat runs of the rate points (rows of
// one rate point in several tables) give its spread. A row reused from the result cache repeats
// a run's speed, so beside a fresh row it is no run of its own.
TEST(Baseline, TheTimeRatioSaysTheRunsItRestsOn) {
  const auto repeated = [](results::FolderContents folder, double fps, bool reused) {
    // Fixed before the loop, which appends to the same vector: a test against the growing size
    // would never end.
    const size_t n = folder.rows.size();
    for (size_t k = 0; k < n; ++k) {
      // A copy, not a reference, because push_back may move the rows to new storage.
      results::RowRecord again = folder.rows[k];
      again.fps = fps;
      again.reused = reused;
      folder.rows.push_back(again);
    }
    return folder;
  };
  // With no fresh row beside them, reused rows do count as a run, and the text marks the ratio as
  // stored.
  const auto stored = [](results::FolderContents folder) {
    for (results::RowRecord& row : folder.rows) row.reused = true;
    return folder;
  };
  // In the second case A takes 0.1 s and 0.2 s, 0.15 s on average, and B takes 0.1 s twice: the
  // ratio is 0.1 / 0.15 = 0.667, between 0.1 / 0.2 = 0.5 and 0.1 / 0.1 = 1. Times are averaged,
  // not speeds, which would give 75 / 100 = 0.75. In the third case the 50 fps rows are reused;
  // counting them would pull the ratio from 1 to 0.667.
  const struct {
    const char* name;
    results::FolderContents a, b;
    int runsA, runsB;
    double ratio, low, high;
    const char* text;
  } cases[] = {
      {"one run each", Folder("medium", 1, true), Folder("medium", 1.1, false), 1, 1, 1, 1, 1,
       "| 1.000 (1 run each: no spread) |"},
      {"two runs each", repeated(Folder("medium", 1, true), 50, false),
       repeated(Folder("medium", 1.1, false), 100, false), 2, 2, 0.1 / 0.15, 0.5, 1,
       "| 0.667 (0.500 to 1.000 over 2 runs of A, 2 of B) |"},
      {"reused beside fresh rows", repeated(Folder("medium", 1, true), 50, true),
       Folder("medium", 1.1, false), 1, 1, 1, 1, 1, "| 1.000 (1 run each: no spread) |"},
      {"reused alone", stored(Folder("medium", 1, true)), Folder("medium", 1.1, false), 1, 1, 1, 1,
       1, "| 1.000 (1 run each: no spread) (stored) |"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Baseline baseline = BuildBaseline(c.a, c.b, BdMethod::kPchip);
    ASSERT_EQ(baseline.pairs.size(), 1u);
    const BaselineClip& clip = baseline.pairs[0].clips[0];
    EXPECT_EQ(clip.runsA, c.runsA);
    EXPECT_EQ(clip.runsB, c.runsB);
    EXPECT_NEAR(clip.timeRatio, c.ratio, 1e-12);
    EXPECT_NEAR(clip.timeLow, c.low, 1e-12);
    EXPECT_NEAR(clip.timeHigh, c.high, 1e-12);
    EXPECT_NE(BaselineText(baseline).find(c.text), std::string::npos) << BaselineText(baseline);
  }
}

// Writes folder/t.xml.csv: four QP rows of one configuration, rates scaled by factor; the row
// at failedRow (if any) failed (PSNR and SSIM 0, as the harness writes a failed row).
void WriteTable(const std::string& folder, double factor, int failedRow) {
  // mkdir fails on a folder that exists, so a name can be used once per temporary folder. A failed
  // ASSERT leaves only this function, not the calling test.
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  std::string table =
      "FILE, WIDTH, HEIGHT, THREAD, FPS, PSNR, SSIM, QPISlice, BITRATE, CODEC,PRESET,OPTSTRING\n\n";
  const int qps[] = {22, 27, 32, 37};
  for (int k = 0; k < 4; ++k) {
    // Rows count from 0, so 2 fails the QP 32 row and -1 matches none.
    const bool failed = k == failedRow;
    char line[256];
    std::snprintf(line, sizeof line,
                  "clips/a.yuv, 176, 144, 0, 100.000000, %f, %f, %d, %f, X264,medium,"
                  "preset=medium\n",
                  failed ? 0.0 : 40.0 - 3 * k, failed ? 0.0 : 0.99, qps[k],
                  1000.0 / (k + 1) * factor);
    table += line;
  }
  testing_support::WriteFile(folder + "/t.xml.csv", table);
}

// The command line on two folders of tables: the table, the page, and -fail-above's status.
TEST(Baseline, FailAboveGivesStatusOneAboveTheThresholdOrOnAFailedRow) {
  testing_support::TempDir dir;
  WriteTable(dir.File("a"), 1.0, -1);
  WriteTable(dir.File("b"), 1.1, -1);
  WriteTable(dir.File("broken"), 1.0, 2);
  // The same +10.00 % gives status 1 against a threshold of 5 and status 0 against 15. The broken
  // folder has A's rates and still gives 1, because a row that did not measure fails the gate
  // whatever the threshold.
  const struct {
    const char* b;
    const char* threshold;
    int status;
    const char* line;  // on standard output
  } cases[] = {
      {"b", "5", 1, "mean BD-rate (PSNR-Y) +10.00 % is above 5.00 %"},
      {"b", "15", 0, "+10.00 %"},
      {"broken", "15", 1,
       "FAIL: B \"X264 medium preset=medium\" against A \"X264 medium preset=medium\" (QP rows) "
       "on clips/a.yuv: 1 row of B did not measure (no quality measured (PSNR and SSIM are 0))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.b + std::string(" ") + c.threshold);
    std::ostringstream out, err;
    const int status = RunReport({"-baseline", dir.File("a"), dir.File(c.b), "-fail-above",
                                  c.threshold, "-o", dir.File("page.html")},
                                 out, err);
    EXPECT_EQ(status, c.status) << out.str() << err.str();
    EXPECT_NE(out.str().find(c.line), std::string::npos) << out.str();
    const std::string page = testing_support::ReadFile(dir.File("page.html"));
    EXPECT_NE(page.find("<h1>Regression: B against A</h1>"), std::string::npos);
    EXPECT_NE(page.find("<table class=\"bd\">"), std::string::npos);  // styled as the report
    EXPECT_NE(page.find("<svg"), std::string::npos);                  // the two curves
  }
  std::ostringstream out, err;
  EXPECT_EQ(RunReport({"-baseline", dir.File("a")}, out, err), 2);
  EXPECT_NE(err.str().find("takes two result folders"), std::string::npos);
}

// -o is refused, before anything is read or written, where the report's own page would be: over
// a result file of either folder (an input), or at a folder.
TEST(Baseline, RefusesToWriteOverWhatItReads) {
  testing_support::TempDir dir;
  WriteTable(dir.File("a"), 1.0, -1);
  WriteTable(dir.File("b"), 1.1, -1);
  const std::string tableA = testing_support::ReadFile(dir.File("a/t.xml.csv"));
  // a/x.xml.csv and b/t.xml.json do not exist, so the refusal has to go by the name and its
  // folder, not by a file being there.
  const struct {
    std::string output, message;
  } cases[] = {
      {dir.File("a/t.xml.csv"), "it is a result file of " + dir.File("a")},
      {dir.File("a/x.xml.csv"), "it is a result file of " + dir.File("a")},
      {dir.File("b/t.xml.json"), "it is a result file of " + dir.File("b")},
      {dir.File("a"), "it is a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    std::ostringstream out, err;
    EXPECT_EQ(RunReport({"-baseline", dir.File("a"), dir.File("b"), "-o", c.output}, out, err), 2);
    EXPECT_NE(err.str().find("zrreport: cannot write " + c.output + ": " + c.message),
              std::string::npos)
        << err.str();
    EXPECT_EQ(out.str(), "");
  }
  EXPECT_EQ(testing_support::ReadFile(dir.File("a/t.xml.csv")), tableA);
  // A refusal must not leave an empty file behind either, as opening the output before the check
  // would.
  EXPECT_FALSE(testing_support::FileExists(dir.File("a/x.xml.csv")));
  EXPECT_FALSE(testing_support::FileExists(dir.File("b/t.xml.json")));
  EXPECT_FALSE(testing_support::FileExists(dir.File("b/baseline.html")));
}

}  // namespace
}  // namespace report
