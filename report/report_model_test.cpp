/*
 * Tests the analysis of a result folder from row records to finished output. In most tests
 * synthetic rows go through BuildReport, and the resulting Report is checked directly and through
 * the left-out lines, text table, CSV and HTML page made from it. The rate curves are built so
 * that the expected BD-rate follows from a simple factor, which lets a wrong grouping, pairing or
 * exclusion show up as a wrong number. Provenance is checked from sidecar text to warning, and the
 * last test runs the command line on real files in a temporary folder.
 */
#include "report/report_model.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "report/report_cli.h"
#include "report/report_html.h"
#include "report/report_text.h"
#include "tests/test_support.h"

namespace report {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Makes one measured row whose other metrics follow from psnr, so a test can work out the value on
// any axis. The label becomes "X264 fast preset=fast" for encoder X264. Table, clip size and frame
// count are the same for each row, so rows group by encoder, clip name and kind unless a test
// changes a field afterwards.
results::RowRecord Point(const std::string& encoder, const std::string& clip, double rate,
                         double psnr, bool qp = false) {
  results::RowRecord row;
  row.table = "t.xml.json";
  row.fromSidecar = true;
  row.clip = clip;
  row.width = 352;
  row.height = 288;
  row.frameCount = 60;
  row.encoder = encoder;
  row.preset = "fast";
  row.optstring = "preset=fast";
  row.qpRow = qp;
  row.bitrateKbps = rate;
  row.psnrY = psnr;
  // One above luma PSNR, so a test can tell the two axes apart: a 32 dB row reads 33 on psnr-yuv.
  row.psnrYuv611 = psnr + 1;
  // Chosen so that SSIM in dB, -10 * log10(1 - SSIM), is half the PSNR: at 32 dB, 1 - SSIM is
  // 10^-1.6, which gives 16 dB.
  row.ssimY = 1 - std::pow(10.0, -psnr / 20);
  row.fps = 100;
  // 600 ms over the 60 frames set below gives 10 ms of processor time per frame, for one row or
  // for the sum of several.
  row.cpuMs = 600;
  row.framesEncoded = 60;
  return row;
}

// Four rate points of a curve whose rates are factor times the base curve's.
void AddCurve(results::FolderContents& contents, const std::string& encoder,
              const std::string& clip, double factor, bool qp = false) {
  // The qualities stay fixed while factor scales each rate, so two such curves differ by a
  // constant ratio at equal quality. BD-rate is then exactly the ratio less one: 0.9 against 1.0
  // is -10 %, 0.5 against 2.0 is -75 %. Four points are also the fewest a curve may have to be
  // compared, so a test that loses one row of a curve loses its number.
  const double rates[] = {300, 600, 1200, 2400};
  const double psnrs[] = {32, 35, 38, 41};
  for (int i = 0; i < 4; ++i) {
    contents.rows.push_back(Point(encoder, clip, rates[i] * factor, psnrs[i], qp));
  }
}

// Builds a report that is expected to succeed. The options are a copy, so the folder filled in
// here does not reach the caller's. A failure is recorded with EXPECT, as ASSERT cannot be used in
// a function that returns a value; the test then goes on with whatever the report holds, so check
// sizes with ASSERT before indexing into it.
Report Build(const results::FolderContents& contents, ReportOptions options = ReportOptions()) {
  if (options.folder.empty()) options.folder = "result";
  Report report;
  std::string error;
  EXPECT_TRUE(BuildReport(contents, options, report, &error)) << error;
  return report;
}

// A bitrate row more than twice off its target (either way) is marked in the report's rows, its
// curve's count, the left-out lines and the HTML table's cell; QP rows and rows within 2x are not.
TEST(BuildReport, BitrateRowsFarOffTheirTargetAreMarked) {
  // X264 gets a bitrate curve here and a QP curve on another clip below. Having both kinds is what
  // adds " [bitrate]" to its name in the expected line.
  results::FolderContents contents;
  AddCurve(contents, "X264", "a.yuv", 1.0);
  AddCurve(contents, "X265", "a.yuv", 0.9);
  // Achieved 300, 600, 1200, 2400 (X264) and 270, 540, 1080, 2160 (X265).
  const int targets[] = {1000, 600, 500, 1200, 600, 540, 1000, 2400};
  // Rows keep the order they were added in, so the first four targets belong to X264 and the last
  // four to X265. This has to run before the QP curve is added, since there are only eight
  // targets.
  for (size_t i = 0; i < contents.rows.size(); ++i) contents.rows[i].rateValue = targets[i];
  AddCurve(contents, "X264", "b.yuv", 1.0, true);
  // As a target bitrate, 5000 would be more than twice the achieved 300, 600, 1200 and 2400. These
  // rows stay unmarked only because they are QP rows, whose rateValue is not a bitrate.
  for (size_t i = 8; i < contents.rows.size(); ++i) contents.rows[i].rateValue = 5000;  // QPs
  const Report report = Build(contents);
  ASSERT_EQ(report.curves.size(), 3u);
  std::vector<bool> marked;
  // Both curves go into one list, X264 first, so that a single comparison below covers all eight
  // bitrate rows in the order of targets.
  for (const PointRow& row : report.curves[0].rows) marked.push_back(row.offTarget);
  for (const PointRow& row : report.curves[1].rows) marked.push_back(row.offTarget);
  // 300 for 1000, 1200 for 500 and 270 for 600 are marked; 2400 for 1200 is exactly 2x, not
  // more; 1080 for 1000 and 2160 for 2400 are near.
  EXPECT_EQ(marked, (std::vector<bool>{true, false, true, false, true, false, false, false}));
  EXPECT_EQ(report.curves[0].offTargetRows, 2);
  EXPECT_EQ(report.curves[1].offTargetRows, 1);
  EXPECT_EQ(report.curves[2].offTargetRows, 0);
  const std::vector<std::string> lines = LeftOutLines(report);
  EXPECT_NE(
      std::find(lines.begin(), lines.end(),
                "X264 fast preset=fast [bitrate] on a.yuv 352x288, 60 frames: 2 bitrate rows more "
                "than 2x off the target (marked; the curve says less than it seems)"),
      lines.end());
  // The X265 cell counts its own row and the anchor's two.
  EXPECT_NE(HtmlReport(report).find("&#8225; 3 bitrate rows &gt;2x off target"), std::string::npos);
}

// With no anchor given, the first label seen is the anchor, so the order of the AddCurve calls
// matters. X265 is at 0.9 and 0.8 of the anchor's rates, which gives -10 and -20 and a plain
// average of -15 over two clips. The anchor is compared with itself too and must come to 0.
TEST(BuildReport, GroupsRowsIntoCurvesAndComparesWithTheFirstConfiguration) {
  results::FolderContents contents;
  AddCurve(contents, "X264", "a.yuv", 1.0);
  AddCurve(contents, "X265", "a.yuv", 0.9);
  AddCurve(contents, "X264", "b.yuv", 1.0);
  AddCurve(contents, "X265", "b.yuv", 0.8);
  const Report report = Build(contents);
  ASSERT_EQ(report.configs.size(), 2u);
  ASSERT_EQ(report.clips.size(), 2u);
  EXPECT_EQ(report.configs[0].name, "X264 fast preset=fast");
  EXPECT_EQ(report.clips[0].name, "a.yuv 352x288, 60 frames");
  EXPECT_EQ(report.anchor, 0u);
  EXPECT_NEAR(report.cells[1][0].rate.value, -10, 1e-9);
  EXPECT_NEAR(report.cells[1][1].rate.value, -20, 1e-9);
  EXPECT_NEAR(report.means[1].rate, -15, 1e-9);
  EXPECT_EQ(report.means[1].clips, 2);
  EXPECT_NEAR(report.cells[0][0].rate.value, 0, 1e-12);
  // The report keeps sums, not averages: eight X265 rows give 4800 ms over 480 frames, so 10 ms
  // per frame.
  EXPECT_NEAR(report.configs[1].cpuMs / report.configs[1].cpuFrames, 10, 1e-12);
}

// One encoder label is given three curves that must not be merged: bitrate rows, QP rows, and
// bitrate rows of the same file at another length. The kind splits the configuration and the frame
// count splits the clip, so two configurations and two clips hold three curves, and one cell of
// the grid stays empty.
TEST(BuildReport, KindsSizesAndFrameCountsMakeSeparateCurves) {
  results::FolderContents contents;
  AddCurve(contents, "X264", "a.yuv", 1.0);
  AddCurve(contents, "X264", "a.yuv", 0.9, true);
  AddCurve(contents, "X264", "a.yuv", 1.0);
  // Only the four rows added last change length. The earlier curves keep 60 frames and so stay on
  // the first clip.
  for (size_t i = contents.rows.size() - 4; i < contents.rows.size(); ++i) {
    contents.rows[i].frameCount = 30;
  }
  const Report report = Build(contents);
  ASSERT_EQ(report.configs.size(), 2u);
  EXPECT_EQ(report.configs[0].name, "X264 fast preset=fast [bitrate]");
  EXPECT_EQ(report.configs[1].name, "X264 fast preset=fast [qp]");
  ASSERT_EQ(report.clips.size(), 2u);
  EXPECT_EQ(report.clips[1].name, "a.yuv 352x288, 30 frames");
  EXPECT_EQ(report.curves.size(), 3u);
  // The QP rows exist only at 60 frames, so the QP configuration has nothing on the 30-frame clip.
  // A cell exists for each pair of configuration and clip, and hasCurve tells whether there is
  // anything behind it.
  EXPECT_TRUE(report.cells[1][1].hasCurve == false);
  // Like with like: the label's QP curve is the anchor of QP curves.
  EXPECT_TRUE(IsAnchor(report, 0));
  EXPECT_TRUE(IsAnchor(report, 1));
}

TEST(BuildReport, SampleFormatsAndRatioRatesMakeSeparateClips) {
  // One file read as 8-bit and as 10-bit (pixfmt) is two sources; a ratio rate is named.
  results::FolderContents contents;
  AddCurve(contents, "X265", "a.yuv", 1.0);
  AddCurve(contents, "X265", "a.yuv", 1.0);
  AddCurve(contents, "X265", "b.y4m", 1.0);
  // Rows 0 to 3 are the 8-bit read of a.yuv, rows 4 to 7 the 10-bit read of the same file, and
  // rows 8 to 11 b.y4m with a ratio frame rate. The clip name mentions the format only when it is
  // not yuv420p, as the expected names show.
  for (size_t i = 0; i < contents.rows.size(); ++i) {
    contents.rows[i].pixfmt = i < 4 ? "yuv420p" : "yuv420p10le";
    if (i >= 8) {
      contents.rows[i].fpsNum = 30000;
      contents.rows[i].fpsDen = 1001;
    }
  }
  // An empty format has to fall into the same clip as an explicit "yuv420p". If the two were kept
  // apart, this row would make a fourth clip and leave the first curve with three points.
  contents.rows[0].pixfmt = "";  // a table without sidecar: yuv420p
  const Report report = Build(contents);
  ASSERT_EQ(report.clips.size(), 3u);
  EXPECT_EQ(report.clips[0].name, "a.yuv 352x288, 60 frames");
  EXPECT_EQ(report.clips[1].name, "a.yuv 352x288, 60 frames, yuv420p10le");
  EXPECT_EQ(report.clips[2].name, "b.y4m 352x288, 60 frames, yuv420p10le, 30000/1001 fps");
  EXPECT_EQ(report.curves.size(), 3u);
}

// An anchor chosen by its full label replaces the default of the first label seen. X264 needs
// twice the bitrate of X265 at equal quality, so against X265 its BD-rate is +100 %, not -50 %:
// the change is always relative to the anchor.
TEST(BuildReport, AnchorByNameOrLabel) {
  results::FolderContents contents;
  AddCurve(contents, "X264", "a.yuv", 1.0);
  AddCurve(contents, "X265", "a.yuv", 0.5);
  ReportOptions options;
  options.anchor = "X265 fast preset=fast";
  const Report report = Build(contents, options);
  EXPECT_EQ(report.anchor, 1u);
  EXPECT_NEAR(report.cells[0][0].rate.value, 100, 1e-9);

  options.anchor = "X266 fast";
  // Build filled the folder in its own copy only. The call below goes straight to BuildReport, and
  // the error text names the folder, so it must be set here.
  options.folder = "result";
  Report unused;
  std::string error;
  EXPECT_FALSE(BuildReport(contents, options, unused, &error));
  EXPECT_EQ(error,
            "anchor \"X266 fast\" is none of the configurations of result:\n"
            "  X264 fast preset=fast\n  X265 fast preset=fast");
}

TEST(BuildReport, FailedRowsAreLeftOutAndCounted) {
  results::FolderContents contents;
  AddCurve(contents, "X264", "a.yuv", 1.0);
  AddCurve(contents, "X265", "a.yuv", 0.9);
  // At 45 dB this row would stretch the X265 curve past the anchor's 41 dB if it were used. The
  // delta must stay at -10, as if the row were absent, while rowsFailed and the left-out line
  // still account for it.
  results::RowRecord failed = Point("X265", "a.yuv", 5000, 45);
  failed.failed = true;
  failed.reason = "decoder failed";
  contents.rows.push_back(failed);
  const Report report = Build(contents);
  EXPECT_EQ(report.rowsFailed, 1);
  EXPECT_NEAR(report.cells[1][0].rate.value, -10, 1e-9);
  const std::vector<std::string> lines = LeftOutLines(report);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "X265 fast preset=fast on a.yuv 352x288, 60 frames: 1 failed row left out (decoder "
            "failed)");
}

TEST(BuildReport, InfiniteQualityIsClippedAndSaysSo) {
  results::FolderContents contents;
  AddCurve(contents, "X264", "a.yuv", 1.0);
  // The curve's last row becomes lossless. It stays a point, so the curve keeps its four, but its
  // quality is replaced by kQualityCeiling, because an infinite value can be neither drawn nor
  // integrated.
  contents.rows.back().psnrY = INFINITY;
  const Report report = Build(contents);
  EXPECT_EQ(report.curves[0].clippedRows, 1);
  EXPECT_DOUBLE_EQ(report.curves[0].points.back().quality, 100);
  const std::vector<std::string> lines = LeftOutLines(report);
  // Exactly one line: clipping is reported, but the curve still counts as comparable and gives no
  // further message.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "X264 fast preset=fast on a.yuv 352x288, 60 frames: 1 row with infinite psnr-y "
            "(lossless) clipped to 100 dB");
}

// Where each axis takes its value from, and what a row lacking it leads to. The psnr-yuv value
// counts only for rows from a sidecar, even though Point fills the field. SSIM in dB has two
// sources: the stored value, or one computed from SSIM where none is held. Both come to 16 dB for
// the first row.
TEST(BuildReport, MetricsAndTheRowsThatLackThem) {
  struct Case {
    const char* name;
    const char* metric;
    bool fromSidecar;
    double ssimDb;  // the sidecar's SSIM dB as a multiple of PSNR; NaN: absent
    double expectFirst;
    std::string leftOut;
  } cases[] = {
      {"psnr-y", "psnr-y", true, NAN, 32, ""},
      {"psnr-yuv from the sidecar", "psnr-yuv", true, NAN, 33, ""},
      {"psnr-yuv without sidecar", "psnr-yuv", false, NAN, 0,
       "4 rows left out: psnr-yuv needs the sidecar (NAME.json); the table alone has luma PSNR "
       "only"},
      {"ssim-db from the sidecar", "ssim-db", true, 0.5, 16, ""},
      {"ssim-db computed from SSIM", "ssim-db", false, NAN, 16, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    results::FolderContents contents;
    AddCurve(contents, "X264", "a.yuv", 1.0);
    for (results::RowRecord& row : contents.rows) {
      row.fromSidecar = c.fromSidecar;
      // A NaN multiple makes the product NaN whatever the PSNR, which is how a row says it does
      // not hold the value. With 0.5 the first row gets 0.5 * 32 = 16 dB.
      row.ssimDbY = c.ssimDb * row.psnrY;
    }
    ReportOptions options;
    options.metric = metric::FindAxis(c.metric);
    // Build expects success even in the case where all four rows lack the metric: rows without a
    // usable quality leave an empty curve with a reason, not a failed report.
    const Report report = Build(contents, options);
    const std::vector<std::string> lines = LeftOutLines(report);
    if (c.leftOut.empty()) {
      EXPECT_TRUE(lines.empty());
      ASSERT_FALSE(report.curves[0].points.empty());
      EXPECT_NEAR(report.curves[0].points[0].quality, c.expectFirst, 1e-9);
    } else {
      ASSERT_FALSE(lines.empty());
      EXPECT_NE(lines[0].find(c.leftOut), std::string::npos) << lines[0];
    }
  }
}

// VMAF BD-rates: the curves on the VMAF axis, and with -saturation aom the rows at or above 99.5
// left out of both curves (counted and said), the rest compared; other axes keep every row.
TEST(BuildReport, VmafCurvesAndTheirSaturatedRowsLeftOutOnRequest) {
  // Five points rather than AddCurve's four, because one row of each curve is dropped later and
  // the four that remain are just enough for a comparison.
  results::FolderContents contents;
  // Five rate points per curve, VMAF 60 to 99.8: the top row of each curve saturated.
  const double rates[] = {300, 600, 1200, 2400, 4800};
  const double vmaf[] = {60, 70, 85, 97, 99.8};
  for (const auto& [encoder, factor] :
       {std::pair<const char*, double>{"X264", 1.0}, {"X265", 0.8}}) {
    for (int i = 0; i < 5; ++i) {
      results::RowRecord row = Point(encoder, "a.yuv", rates[i] * factor, 30 + 3 * i);
      row.extra.Set(metric::RowValueAt("vmaf"), vmaf[i]);
      // One below the VMAF score, so the top row is 98.8 here and 99.8 on the VMAF axis. The same
      // rows are then saturated on one axis and not on the other.
      row.extra.Set(metric::RowValueAt("vmafNeg"), vmaf[i] - 1);
      contents.rows.push_back(row);
    }
  }
  ReportOptions options;
  options.metric = metric::FindAxis("vmaf");
  Report report = Build(contents, options);
  ASSERT_EQ(report.curves[0].points.size(), 5u);
  EXPECT_NEAR(report.curves[0].points[4].quality, 99.8, 1e-12);
  EXPECT_NEAR(report.cells[1][0].rate.value, -20, 1e-9);
  options.dropSaturated = true;
  report = Build(contents, options);
  // Only the 99.8 row reaches 99.5; the next one down is 97. The delta stays at -20 because X265
  // runs at 0.8 of the rate at each remaining point as well.
  ASSERT_EQ(report.curves[0].points.size(), 4u);
  EXPECT_EQ(report.curves[0].saturatedRows, 1);
  EXPECT_NEAR(report.cells[1][0].rate.value, -20, 1e-9) << report.cells[1][0].rate.reason;
  const std::vector<std::string> lines = LeftOutLines(report);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("1 row at or above vmaf 99.5 left out as saturated (-saturation aom)"),
            std::string::npos)
      << lines[0];
  // NEG's top rows are 98.8: not saturated. PSNR keeps every row.
  options.metric = metric::FindAxis("vmaf-neg");
  EXPECT_EQ(Build(contents, options).curves[0].points.size(), 5u);
  options.metric = metric::FindAxis("psnr-y");
  EXPECT_EQ(Build(contents, options).curves[0].saturatedRows, 0);
}

// CIEDE2000 is lower-is-better: compared negated, so a configuration that reaches the same colour
// difference with 20 % fewer bits has a BD-rate of -20 %, as for the other metrics.
TEST(BuildReport, Ciede2000IsComparedNegatedAndTheExtraMetricsNeedTheirValues) {
  results::FolderContents contents;
  AddCurve(contents, "X264", "a.yuv", 1.0);
  AddCurve(contents, "X265", "a.yuv", 0.8);
  // Colour difference falls as PSNR rises, as it would in a real encode. Negated it climbs from
  // -3.6 to -1.8 along the curve, which gives BD-rate the rising quality it needs and keeps the
  // sign of the result.
  for (results::RowRecord& row : contents.rows) {
    // 3.6 at 32 dB down to 1.8 at 41 dB
    row.extra.Set(metric::RowValueAt("ciede2000"), 10 - row.psnrY / 5);
    row.extra.Set(metric::RowValueAt("msSsimDb"), row.psnrY / 2);
    row.extra.Set(metric::RowValueAt("xpsnr.y"), row.psnrY + 1);
  }
  ReportOptions options;
  options.metric = metric::FindAxis("ciede2000");
  Report report = Build(contents, options);
  ASSERT_FALSE(report.curves[0].points.empty());
  EXPECT_NEAR(report.curves[0].points[0].quality, -3.6, 1e-9);
  EXPECT_NEAR(report.cells[1][0].rate.value, -20, 1e-9);
  EXPECT_STREQ(options.Axis().caption, "-CIEDE2000 (negated Delta-E00, higher is better)");
  options.metric = metric::FindAxis("ms-ssim-db");
  report = Build(contents, options);
  EXPECT_NEAR(report.curves[0].points[0].quality, 16, 1e-9);
  options.metric = metric::FindAxis("xpsnr-y");
  report = Build(contents, options);
  EXPECT_NEAR(report.curves[0].points[0].quality, 33, 1e-9);

  // Not measured, and from a table without its sidecar.
  for (results::RowRecord& row : contents.rows)
    row.extra.Set(metric::RowValueAt("xpsnr.combined"), NAN);
  // The rows come from a sidecar but hold no combined XPSNR, so the reason is that it was not
  // measured. The next step clears fromSidecar and expects a different reason, telling the user to
  // supply the sidecar instead of measuring again.
  options.metric = metric::FindAxis("xpsnr");
  report = Build(contents, options);
  std::vector<std::string> lines = LeftOutLines(report);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("rows left out: xpsnr was not measured for this row"), std::string::npos)
      << lines[0];
  // The CIEDE2000 values are still in the rows. With fromSidecar false they must not be used, so
  // the axis reports that it needs the sidecar.
  for (results::RowRecord& row : contents.rows) row.fromSidecar = false;
  options.metric = metric::FindAxis("ciede2000");
  report = Build(contents, options);
  lines = LeftOutLines(report);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("ciede2000 needs the sidecar"), std::string::npos) << lines[0];
}

// A NaN and a zero bitrate both mean that none was measured: the rows are left out and counted
// together in one line. This differs from a negative, infinite or absurdly small bitrate, which
// makes a row damaged and is reported with its table and line. The four good rows must still form
// a comparable curve.
TEST(BuildReport, RowsWithoutABitrateAreLeftOut) {
  results::FolderContents contents;
  AddCurve(contents, "X264", "a.yuv", 1.0);
  contents.rows.push_back(Point("X264", "a.yuv", NAN, 45));
  contents.rows.push_back(Point("X264", "a.yuv", 0, 46));
  const Report report = Build(contents);
  EXPECT_EQ(report.curves[0].points.size(), 4u);
  EXPECT_TRUE(report.curves[0].problem.empty());
  const std::vector<std::string> lines = LeftOutLines(report);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "X264 fast preset=fast on a.yuv 352x288, 60 frames: 2 rows left out: no "
            "bitrate measured");
}

// Both calls fail for want of rows, and tablesFound only picks the message: no tables at all, or
// tables from which nothing could be read. Other tests leave the count unset and still build,
// since they have rows. On failure the caller relies on error, so its text is part of the
// contract.
TEST(BuildReport, NothingToReport) {
  Report report;
  std::string error;
  ReportOptions options;
  options.folder = "result";
  results::FolderContents contents;
  EXPECT_FALSE(BuildReport(contents, options, report, &error));
  EXPECT_EQ(error, "no result tables (NAME.csv) in result");
  contents.tablesFound = 1;
  EXPECT_FALSE(BuildReport(contents, options, report, &error));
  EXPECT_EQ(error, "no rows could be read from the tables of result");
}

// One comparison with a number and two without are followed through all three outputs. The text
// table gives numbered notes, the CSV puts the reason in the last column, and the page must show
// names as text. The second X266 label holds markup to check that escaping.
TEST(Outputs, TextTableCsvAndHtmlShowGuardsWithReasons) {
  results::FolderContents contents;
  AddCurve(contents, "X264", "a.yuv", 1.0);
  AddCurve(contents, "X265", "a.yuv", 0.9);
  contents.rows.push_back(Point("X266", "a.yuv", 500, 36));  // a single point: too few
  contents.rows.push_back(Point("X266 <b>", "a.yuv", 500, 36));
  const Report report = Build(contents);
  const std::string text = TextTable(report);
  EXPECT_NE(text.find("X265 fast preset=fast      -10.00"), std::string::npos) << text;
  EXPECT_NE(text.find("n/a [1]"), std::string::npos) << text;
  EXPECT_NE(text.find("[1] X266 fast preset=fast on a.yuv 352x288, 60 frames: test curve: fewer "
                      "than 4 distinct points (1)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("curve left out: fewer than 4 distinct points (1)"), std::string::npos);

  // A row starts with anchor, tested configuration, clip, width, height, frames, metric and
  // method, followed by the deltas. The mean row has "(mean)" for the clip and leaves size and
  // frames empty, so the columns still line up.
  const std::string csv = BdRateCsv(report);
  EXPECT_NE(csv.find("X264 fast preset=fast,X265 fast preset=fast,a.yuv,352,288,60,psnr-y,pchip,"
                     "-10.000000,"),
            std::string::npos)
      << csv;
  EXPECT_NE(csv.find(",n/a,test curve: fewer than 4 distinct points (1)\n"), std::string::npos);
  EXPECT_NE(csv.find("X264 fast preset=fast,X265 fast preset=fast,(mean),,,,psnr-y,pchip,"
                     "-10.000000,"),
            std::string::npos);

  const std::string html = HtmlReport(report);
  // One script, the page's own inline one, and a policy that admits nothing else.
  EXPECT_NE(html.find("<script"), std::string::npos);
  // Searching again from just after the first match proves there is exactly one script element.
  // The policy checked below admits a script by its SHA-256 hash, so a change to the script text
  // needs a matching hash or browsers will refuse to run it.
  EXPECT_EQ(html.find("<script", html.find("<script") + 1), std::string::npos);
  EXPECT_NE(html.find("<script>document.documentElement.className='js';"), std::string::npos);
  EXPECT_NE(html.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                      "'none'; img-src data:; style-src 'unsafe-inline'; script-src 'sha256-"),
            std::string::npos);
  // The search covers the whole page, not just links, so even a namespace address on an inline SVG
  // would fail it. HTML needs none there.
  EXPECT_EQ(html.find("http:"), std::string::npos);  // nothing fetched from anywhere
  EXPECT_EQ(html.find("https:"), std::string::npos);
  // The page uses bold tags of its own, for example around means, so the search includes the text
  // that follows the tag in the label. Searching for the tag alone would match the page's own
  // markup.
  EXPECT_EQ(html.find("<b> fast"), std::string::npos);  // names are escaped
  EXPECT_NE(html.find("X266 &lt;b&gt; fast"), std::string::npos);
  EXPECT_NE(html.find("@media print"), std::string::npos);
}

// Values no encode can give make the row damaged: a message with its place, and the row counts
// nowhere, so no axis or mean is built from it.
TEST(BuildReport, ImplausibleValuesAreDamagedRows) {
  // Each case spoils one field of an otherwise good row. The lambdas capture nothing, so they
  // convert to the plain function pointer, and message is the start of what must follow
  // "t.xml.json:7: ". Most cases stop before the allowed range to keep the table short.
  struct Case {
    const char* name;
    void (*spoil)(results::RowRecord&);
    std::string message;
  } cases[] = {
      {"bitrate 1e300", [](results::RowRecord& r) { r.bitrateKbps = 1e300; },
       "bitrate 1e+300 is outside 0.001 to 1e+09 kbit/s"},
      {"bitrate 1e308", [](results::RowRecord& r) { r.bitrateKbps = 1e308; },
       "bitrate 1e+308 is outside"},
      {"bitrate 1e-308", [](results::RowRecord& r) { r.bitrateKbps = 1e-308; },
       "bitrate 1e-308 is outside"},
      {"bitrate 4.9e-324", [](results::RowRecord& r) { r.bitrateKbps = 4.9e-324; },
       "bitrate 4.94066e-324 is outside"},
      {"bitrate inf", [](results::RowRecord& r) { r.bitrateKbps = INFINITY; },
       "bitrate inf is outside"},
      {"negative bitrate", [](results::RowRecord& r) { r.bitrateKbps = -300; },
       "bitrate -300 is outside"},
      {"PSNR 1e300", [](results::RowRecord& r) { r.psnrY = 1e300; },
       "PSNR-Y 1e+300 is outside -20 to 1000"},
      {"PSNR -1e300", [](results::RowRecord& r) { r.psnrY = -1e300; }, "PSNR-Y -1e+300 is outside"},
      {"SSIM 3", [](results::RowRecord& r) { r.ssimY = 3; }, "SSIM-Y 3 is outside -1 to 1"},
      {"fps -inf", [](results::RowRecord& r) { r.fps = -INFINITY; },
       "frames per second -inf is outside"},
      {"fps 1e300", [](results::RowRecord& r) { r.fps = 1e300; },
       "frames per second 1e+300 is outside"},
      {"negative CPU time", [](results::RowRecord& r) { r.cpuMs = -1; },
       "CPU time (ms) -1 is outside"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    results::FolderContents contents;
    AddCurve(contents, "X264", "a.yuv", 1.0);
    results::RowRecord spoilt = Point("X264", "a.yuv", 5000, 45);
    spoilt.line = 7;
    c.spoil(spoilt);
    contents.rows.push_back(spoilt);
    const Report report = Build(contents);
    EXPECT_EQ(report.rowsDamaged, 1);
    // The damaged row is not counted as read, forms no point and adds nothing to the
    // configuration's speed. Five rows go in and four count everywhere.
    EXPECT_EQ(report.rowsRead, 4);
    ASSERT_EQ(report.messages.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test: the message
    // must open with the table and line of the row.
    EXPECT_EQ(report.messages[0].rfind("t.xml.json:7: " + c.message, 0), 0u) << report.messages[0];
    EXPECT_NE(report.messages[0].find("; row left out"), std::string::npos);
    ASSERT_EQ(report.curves.size(), 1u);
    EXPECT_EQ(report.curves[0].points.size(), 4u);
    EXPECT_EQ(report.configs[0].fpsRows, 4);
  }
  // Lossless rows and values that are not held stay what they were.
  results::FolderContents contents;
  AddCurve(contents, "X264", "a.yuv", 1.0);
  contents.rows[3].psnrY = INFINITY;
  contents.rows[2].fps = NAN;
  // Positive infinity is accepted as a speed that could not be timed, unlike the negative infinity
  // above, which marks the row as damaged. Neither it nor the NaN before it enters the average,
  // which leaves two of the four rows in fpsRows.
  contents.rows[1].fps = INFINITY;  // an encode under a millisecond
  const Report report = Build(contents);
  EXPECT_EQ(report.rowsDamaged, 0);
  EXPECT_EQ(report.configs[0].fpsRows, 2);
  EXPECT_EQ(report.curves[0].clippedRows, 1);

  // Every row damaged: nothing to report.
  for (results::RowRecord& row : contents.rows) row.bitrateKbps = 1e300;
  // With no tables counted, the error would be that the folder has no tables. Setting both counts
  // makes this the case of a table that was read but gave no usable row.
  contents.tablesFound = contents.tablesRead = 1;
  Report none;
  std::string error;
  ReportOptions options;
  options.folder = "result";
  EXPECT_FALSE(BuildReport(contents, options, none, &error));
  EXPECT_EQ(error, "no rows could be read from the tables of result");
  // The report is filled in even though the build fails: one message per damaged row, so the
  // caller can still tell the user why nothing was left.
  EXPECT_EQ(none.messages.size(), 4u);
}

// Counts occurrences of part. The search resumes one character after each match, so overlapping
// matches would each count; the tags searched for here cannot overlap themselves.
size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The page is drawn from whatever the analysis holds: ranges that doubles cannot divide into
// ticks (huge values, ranges narrower than the spacing of doubles there, the whole double range)
// give a page with a bounded number of grid lines, never an endless tick loop.
TEST(Outputs, AxesStayBoundedForAnyRange) {
  // Near 1e20 neighbouring doubles are 16384 apart, so adding a smaller tick step leaves the value
  // unchanged and a loop stepping towards the end of the axis would never get there. Over the
  // whole double range the width itself, 1.7e308 minus -1.7e308, overflows to infinity. Equal
  // values give a width of zero.
  struct Case {
    const char* name;
    double rates[2], qualities[2];
    double meanRate;
  } cases[] = {
      {"huge equal rates", {1e300, 1e300}, {40, 41}, -10},
      {"rates one ulp apart", {1e300, 1.0000000000000002e300}, {40, 41}, -10},
      {"the whole double range", {4.9e-324, 1.7e308}, {-1.7e308, 1.7e308}, 1e308},
      {"tiny rates", {1e-308, 2e-308}, {1e300, 1e300}, 1e298},
      {"huge equal qualities", {300, 600}, {1e300, 1e300}, -1e-300},
      {"qualities a few ulps apart", {300, 600}, {1e20, 1.0000000000000002e20}, -10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    results::FolderContents contents;
    AddCurve(contents, "X264", "a.yuv", 1.0);
    AddCurve(contents, "X265", "a.yuv", 0.9);
    Report report = Build(contents);
    for (Curve& curve : report.curves) {
      // The points are overwritten after the build because BuildReport would reject such values as
      // damaged rows. This exercises the page's axis code on its own, without relying on that
      // earlier check.
      curve.points = {{c.rates[0], c.qualities[0]}, {c.rates[1], c.qualities[1]}};
    }
    // The mean is what the speed chart plots, so this puts the extreme value on the second chart's
    // axis as well.
    report.means[1].rate = c.meanRate;
    const std::string html = HtmlReport(report);
    // Two charts, two axes each.
    EXPECT_LT(CountOf(html, "<line class=\"grid\""), 4u * 61u);
    EXPECT_EQ(CountOf(html, "<svg class=\"chart\""), 2u);
    // Looks for numbers that were printed as nan or inf, with or without a minus sign. The
    // preceding character keeps matches inside longer words out, but page text with a word
    // beginning with "inf" after a space would also fail here.
    for (const char* bad : {"nan", "inf"}) {
      for (const char* before : {"\"", ",", " ", ">"}) {
        EXPECT_EQ(html.find(std::string(before) + bad), std::string::npos) << before << bad;
        EXPECT_EQ(html.find(std::string(before) + "-" + bad), std::string::npos) << before << bad;
      }
    }
  }
}

// A delta with a warning is shown, marked and muted, but left out of the mean, which says over
// how many clips it is; the speed chart plots that mean.
TEST(BuildReport, WarnedDeltasAreLeftOutOfTheMean) {
  struct Case {
    const char* name;
    // A shift of 6 moves the test curve from 32 to 41 dB up to 38 to 47 dB. It then shares only 38
    // to 41 dB with the anchor, a third of either curve's range, which is little enough for a
    // warning.
    double qualityShift[4];  // per clip, added to the test curve's quality
    double expectMean;
    int expectClips, expectWarned;
  } cases[] = {
      {"no warning", {0, 0, 0, 0}, -10, 4, 0},
      {"one clip overlaps little", {0, 0, 0, 6}, -10, 3, 1},
      {"every clip overlaps little", {6, 6, 6, 6}, 0, 0, 4},
  };
  const char* const clips[] = {"a.yuv", "b.yuv", "c.yuv", "d.yuv"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    results::FolderContents contents;
    for (int k = 0; k < 4; ++k) {
      AddCurve(contents, "X264", clips[k], 1.0);
      AddCurve(contents, "X265", clips[k], 0.9);
      for (size_t i = contents.rows.size() - 4; i < contents.rows.size(); ++i) {
        contents.rows[i].psnrY += c.qualityShift[k];
      }
    }
    const Report report = Build(contents);
    const Mean& mean = report.means[1];
    EXPECT_EQ(mean.clips, c.expectClips);
    EXPECT_EQ(mean.warned, c.expectWarned);
    // Warned clips still count as compared. That is how the outputs can say "3 of 4", and with all
    // four warned the mean has ok false instead of a misleading 0 %.
    EXPECT_EQ(mean.compared, 4);
    EXPECT_EQ(mean.ok, c.expectClips > 0);
    if (mean.ok) {
      EXPECT_NEAR(mean.rate, c.expectMean, 1e-9);
    }
    for (int k = 0; k < 4; ++k) {
      // The delta itself is kept in the cell with its warning text. Only the mean leaves it out.
      EXPECT_EQ(report.cells[1][k].rate.warning.empty(), c.qualityShift[k] == 0);
    }
    const std::string text = TextTable(report);
    const std::string html = HtmlReport(report);
    const std::string csv = BdRateCsv(report);
    EXPECT_NE(html.find("<h2>Warnings</h2>"), std::string::npos);
    EXPECT_EQ(html.find("Left out"), std::string::npos);
    EXPECT_EQ(CountOf(html, "<td class=\"cell warn\""), static_cast<size_t>(c.expectWarned));
    if (c.expectWarned == 1) {
      EXPECT_NE(text.find("-10.00 (3 of 4)"), std::string::npos) << text;
      EXPECT_NE(text.find("; left out of the mean"), std::string::npos) << text;
      EXPECT_NE(html.find("<b>-10.00 %</b><br><small>mean of 3 of 4 clips</small>"),
                std::string::npos);
      EXPECT_NE(csv.find("mean over 3 of 4 clips; 1 with a warning left out"), std::string::npos)
          << csv;
      // The page's summary marks the mean as the metric's table does.
      EXPECT_NE(html.find("<b>-10.00 %</b><br><small>mean of 3 of 4 clips</small><br><small "
                          "class=\"warned\">&#9888; 1 clip with a warning, not in the "
                          "mean</small></td>"),
                std::string::npos);
      // The speed chart's point sits at the guarded mean, as its table says.
      EXPECT_NE(html.find("</th><td>-10.00 %</td>"), std::string::npos);
    }
    // The anchor has a point of its own; X265 has one only while it has a mean.
    EXPECT_EQ(CountOf(html, "<g class=\"speed-point\""), c.expectClips > 0 ? 2u : 1u);
  }
}

// The anchor is a label: its bitrate curve is the anchor of bitrate curves and its QP curve of
// QP curves. -anchor takes any unique part of a label or name, case aside.
TEST(BuildReport, AnchorPairsLikeWithLike) {
  struct Case {
    const char* name;
    std::string anchor;
    bool x264Qp, x265Bitrate;     // which curves exist besides X264 bitrate and X265 QP
    std::string error;            // start of the error, "" when it builds
    double x265Bitrate_, x265Qp;  // expected BD-rates, NaN: no number
    std::string x265BitrateReason;
    std::string anchorText;
  } cases[] = {
      {"default: like with like", "", true, true, "", -10, -75, "",
       "X264 fast preset=fast (bitrate curves against its bitrate curves, QP curves against its "
       "QP curves)"},
      {"a part of the label, any case", "x264", true, true, "", -10, -75, "",
       "X264 fast preset=fast (bitrate curves against its bitrate curves, QP curves against its "
       "QP curves)"},
      {"no QP curve for the anchor", "", false, true, "", -10, NAN, "", "X264 fast preset=fast"},
      {"the other label", "X265", true, true, "", 0, 0, "",
       "X265 fast preset=fast (bitrate "
       "curves against its bitrate curves, QP curves against its QP curves)"},
      {"one kind pinned", "x264 fast preset=fast [qp]", true, true, "", -55, -75, "",
       "X264 fast preset=fast [qp] (every curve is compared with it)"},
      {"ambiguous", "fast", true, true,
       "anchor \"fast\" matches more than one configuration of result; give more of one of "
       "these:\n  X264 fast preset=fast [bitrate]\n  X265 fast preset=fast [qp]\n  X264 fast "
       "preset=fast [qp]\n  X265 fast preset=fast [bitrate]",
       NAN, NAN, "", ""},
      {"unmatched", "x266", true, true,
       "anchor \"x266\" is none of the configurations of result:", NAN, NAN, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    results::FolderContents contents;
    // The order of these calls fixes the order of configurations, which the ambiguous case's error
    // text lists. The factors give each pairing its own result: X265 bitrate is -10 against X264
    // bitrate (0.9 to 1) but -55 against X264 QP (0.9 to 2), and X265 QP against X264 QP is -75
    // (0.5 to 2). A wrong pairing therefore shows up in the number.
    AddCurve(contents, "X264", "a.yuv", 1.0);
    AddCurve(contents, "X265", "a.yuv", 0.5, true);
    if (c.x264Qp) AddCurve(contents, "X264", "a.yuv", 2.0, true);
    if (c.x265Bitrate) AddCurve(contents, "X265", "a.yuv", 0.9);
    ReportOptions options;
    options.folder = "result";
    options.anchor = c.anchor;
    Report report;
    std::string error;
    const bool built = BuildReport(contents, options, report, &error);
    if (!c.error.empty()) {
      EXPECT_FALSE(built);
      // Only the start is compared: the error for an unmatched anchor goes on to list the
      // configurations. The text "x264" is not ambiguous although it matches a bitrate and a QP
      // configuration, because both have one label, whereas "fast" matches two labels.
      EXPECT_EQ(error.substr(0, c.error.size()), c.error);
      continue;
    }
    ASSERT_TRUE(built) << error;
    EXPECT_EQ(AnchorText(report), c.anchorText);
    EXPECT_NE(TextTable(report).find("anchor: " + c.anchorText + "\n"), std::string::npos);
    for (size_t i = 0; i < report.configs.size(); ++i) {
      const Configuration& config = report.configs[i];
      if (config.label.rfind("X265", 0) != 0) continue;
      const double expect = config.qp ? c.x265Qp : c.x265Bitrate_;
      const BdResult& cell = report.cells[i][0].rate;
      SCOPED_TRACE(config.name);
      // NaN in the table stands for a cell without a number. When the anchor label has no QP rows,
      // the QP curve is not compared with the bitrate curve instead; the cell gives the reason.
      if (std::isnan(expect)) {
        EXPECT_FALSE(cell.ok);
        EXPECT_EQ(cell.reason, "the anchor has no QP curves to compare with");
      } else {
        ASSERT_TRUE(cell.ok) << cell.reason;
        EXPECT_NEAR(cell.value, expect, 1e-9);
      }
    }
  }
}

// Provenance is shown per table, and a label whose tables were made with different versions of
// its encoder is warned about.
TEST(BuildReport, ProvenanceAndEncoderVersions) {
  results::FolderContents contents;
  AddCurve(contents, "X264", "a.yuv", 1.0);
  AddCurve(contents, "X264", "b.yuv", 1.0);
  // Moves the X264 rows of b.yuv to a second table, so the label X264 spans two tables while X265
  // stays in one. The version warning is about labels whose rows come from tables with different
  // versions, so only X264 can trigger it.
  for (size_t i = 4; i < 8; ++i) contents.rows[i].table = "u.xml.json";
  AddCurve(contents, "X265", "a.yuv", 0.9);
  std::vector<Provenance> made(2);
  made[0].table = "t.xml.json";
  made[0].harnessVersion = "1.4.0";
  made[0].encoders = {{"X264", "core 164 r3095"}, {"X265", "3.5"}, {"libavcodec", "59.37.100"}};
  made[0].host = "Xeon <8 processors>, Linux 6.1";
  made[0].jobs = "4";
  made[0].commandLine = "zrharness -compare -jobs 4";
  // Copied before the table name is changed, so the two records differ only in that name and, in
  // the second round of the loop, in the X264 version.
  made[1] = made[0];
  made[1].table = "u.xml.json";
  ReportOptions options;
  options.folder = "result";
  for (const bool differ : {false, true}) {
    SCOPED_TRACE(differ ? "versions differ" : "versions agree");
    made[1].encoders[0].version = differ ? "core 163 r3060" : "core 164 r3095";
    Report report;
    std::string error;
    ASSERT_TRUE(BuildReport(contents, options, report, &error, made)) << error;
    const std::vector<std::string> lines = LeftOutLines(report);
    const std::string warning =
        "X264 fast preset=fast: tables made with different encoder versions: t.xml.json (core "
        "164 r3095), u.xml.json (core 163 r3060)";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), warning), differ ? 1 : 0);
    EXPECT_EQ(report.provenanceWarnings.size(), differ ? 1u : 0u);  // X265 is in one table
    const std::string text = TextTable(report);
    EXPECT_NE(text.find("\nprovenance:\n  t.xml.json: harness 1.4.0; encoders X264 core 164 "
                        "r3095, X265 3.5, libavcodec 59.37.100; host Xeon <8 processors>, Linux "
                        "6.1; -jobs 4; command line zrharness -compare -jobs 4\n"),
              std::string::npos)
        << text;
    const std::string html = HtmlReport(report);
    EXPECT_NE(html.find("<h2>Provenance</h2>"), std::string::npos);
    EXPECT_NE(html.find("Xeon &lt;8 processors&gt;, Linux 6.1"), std::string::npos);
  }
  Report plain = Build(contents);
  EXPECT_NE(HtmlReport(plain).find("The tables do not record how they were made."),
            std::string::npos);
  EXPECT_EQ(TextTable(plain).find("provenance"), std::string::npos);
}

// The sidecars' provenance as the report shows it: each encoder id's library version under the
// CODEC name of its rows, so two tables made with different x264 builds are told apart; the
// encoders without a library line of their own (SVT-AV1, libaom, libvpx) by their "encoder ID
// version" line; and only the encoders the table's rows used.
TEST(ProvenanceOf, NamesEachEncoderTheTableUsedByItsCodecName) {
  results::FolderContents contents;
  AddCurve(contents, "X264", "a.yuv", 1.0);
  AddCurve(contents, "SVTAV1", "a.yuv", 0.8);
  AddCurve(contents, "VP9", "a.yuv", 0.9);
  for (results::RowRecord& row : contents.rows) row.table = "t.xml.json";
  AddCurve(contents, "X264", "b.yuv", 1.0);
  // Rows 0 to 11 are the three encoders of the first table, so 12 to 15 are the X264 rows just
  // added. The tables' rows decide which encoders are shown for each one.
  for (size_t i = 12; i < 16; ++i) contents.rows[i].table = "u.xml.json";
  ::Provenance made;
  made.harnessVersion = "zrharness 1.0";
  // Library versions are on "NAME: VERSION" lines, while "encoder ID: NAME" ties an id to its
  // library and "encoder ID version: TEXT" describes it directly. For x264 both kinds exist and
  // the library line wins, giving "build 164" rather than "x264 build 164". VP9 has no library
  // line and takes its id's version line.
  made.encoderLibrary =
      "zaradeduda: interface 1\nlibavcodec: 59.37.100 (FFmpeg 5.1)\nlibx264: build 164\n"
      "libx265: 3.5\nencoder 100: libx264\nencoder 101: libx265\nencoder 102: none here\n"
      "encoder 200: libsvtav1\nencoder 201: libaom-av1\nencoder 203: libvpx-vp9\n"
      "encoder 100 version: x264 build 164\nencoder 200 version: SVT-AV1 v1.4.1\n"
      "encoder 201 version: libaom v3.6.0\nencoder 203 version: libvpx v1.12.0\n";
  made.processorModel = "Xeon";
  made.processors = 8;
  made.kernel = "Linux 6.1";
  made.jobs = 4;
  contents.provenance.push_back({"t.xml.json", made});
  made.encoderLibrary = "libavcodec: 59.37.100\nlibx264: build 163\nencoder 100: libx264\n";
  // A single job is shown as an empty text, the same as when -jobs was not given, while 4 is shown
  // as "4".
  made.jobs = 1;
  contents.provenance.push_back({"u.xml.json", made});
  contents.provenance.push_back({"v.xml.json", ::Provenance()});  // an older sidecar: nothing

  const std::vector<Provenance> shown = ProvenanceOf(contents);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].table, "t.xml.json");
  EXPECT_EQ(shown[0].host, "Xeon, 8 processors, Linux 6.1");
  EXPECT_EQ(shown[0].jobs, "4");
  EXPECT_EQ(shown[1].jobs, "");
  // libavcodec, then the encoders of t's rows in id order: not x265 nor libaom, which it did not
  // use; x264 by its own library line.
  ASSERT_EQ(shown[0].encoders.size(), 4u);
  EXPECT_EQ(shown[0].encoders[0].ident, "libavcodec");
  EXPECT_EQ(shown[0].encoders[1].ident, "X264");
  EXPECT_EQ(shown[0].encoders[1].version, "build 164");
  EXPECT_EQ(shown[0].encoders[2].ident, "SVTAV1");
  EXPECT_EQ(shown[0].encoders[2].version, "SVT-AV1 v1.4.1");
  EXPECT_EQ(shown[0].encoders[3].ident, "VP9");
  EXPECT_EQ(shown[0].encoders[3].version, "libvpx v1.12.0");
  // The second table holds X264 rows only, so it shows libavcodec and X264.
  ASSERT_EQ(shown[1].encoders.size(), 2u);

  ReportOptions options;
  options.folder = "result";
  Report report;
  std::string error;
  ASSERT_TRUE(BuildReport(contents, options, report, &error, shown)) << error;
  // The two X264 builds, 164 and 163, must be told apart from the sidecar text alone. This ties
  // ProvenanceOf to BuildReport, which matches the encoder names it receives against those of the
  // rows.
  ASSERT_EQ(report.provenanceWarnings.size(), 1u);
  EXPECT_NE(report.provenanceWarnings[0].find("t.xml.json (build 164), u.xml.json (build 163)"),
            std::string::npos)
      << report.provenanceWarnings[0];
  // On the page and in the text.
  const std::string text = TextTable(report);
  EXPECT_NE(text.find("encoders libavcodec 59.37.100 (FFmpeg 5.1), X264 build 164, SVTAV1 "
                      "SVT-AV1 v1.4.1, VP9 libvpx v1.12.0;"),
            std::string::npos)
      << text;
  const std::string html = HtmlReport(report);
  EXPECT_NE(html.find("X264 build 164<br>SVTAV1 SVT-AV1 v1.4.1<br>VP9 libvpx v1.12.0"),
            std::string::npos);
}

// The program's command line and folder problems, as a user meets them.
TEST(RunReport, BadInput) {
  TempDir dir;
  // Each row below begins with a newline, so the table has an empty line after its header and no
  // newline after its last row. The reader has to accept both.
  const std::string header = std::string(results::kTableHeader) + "\n";
  const std::string good = dir.path() + "/good";
  ASSERT_EQ(mkdir(dir.File("other").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(good.c_str(), 0755), 0);
  WriteFile(dir.File("other/notes.csv"), "");
  std::string table = header;
  for (const double rate : {300, 600, 1200, 2400}) {
    // The columns follow the table header, with PSNR at 31, 32, 34 and 38 dB for the four rates.
    // The option text after the last comma is empty, which is why the label in the CSV is "X264
    // fast" with nothing after it. A table without a sidecar gives no frame count, shown as 0.
    table += "\nclips/a.yuv, 352, 288, 0, 100.0, " + std::to_string(30 + rate / 300) +
             ", 0.95, 0, " + std::to_string(rate) + ", X264,fast,";
  }
  WriteFile(good + "/t.xml.csv", table);
  WriteFile(good + "/u.xml.csv", "garbage\n");
  // The exit status is 2 for a wrong command line, including an anchor that matches nothing, 1 for
  // a folder or output that cannot be used, and 0 when a report was written. One unreadable table
  // beside a good one is reported but does not fail the run.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;  // start of standard error
  } cases[] = {
      {"no folder", {}, 2, "zrreport: no result folder given\nusage: zrreport RESULT_FOLDER"},
      {"unknown option", {good, "-fast"}, 2, "zrreport: unknown option \"-fast\"\n"},
      {"option without value", {good, "-metric"}, 2, "zrreport: option -metric needs a value\n"},
      {"unknown metric",
       {good, "-metric", "no-such-metric"},
       2,
       "zrreport: unknown metric \"no-such-metric\" (" + metric::AxisNameList() + ")\n"},
      {"unknown method",
       {good, "-method", "akima"},
       2,
       "zrreport: unknown method \"akima\" (pchip or cubic)\n"},
      {"unknown saturation handling",
       {good, "-saturation", "max"},
       2,
       "zrreport: unknown saturation handling \"max\" (none or aom)\n"},
      {"two folders", {good, good}, 2, "zrreport: more than one result folder"},
      {"missing folder",
       {dir.File("missing")},
       1,
       "zrreport: " + dir.File("missing") + ": no such folder\nzrreport: no result tables"},
      {"a file for a folder",
       {good + "/t.xml.csv"},
       1,
       "zrreport: " + good + "/t.xml.csv: not a folder that can be read\n"},
      {"no harness table", {dir.File("other")}, 1, "zrreport: notes.csv:1: not a zrharness table"},
      {"unknown anchor",
       {good, "-anchor", "X999"},
       2,
       "zrreport: u.xml.csv:1: not a zrharness table"},
      {"report cannot be written",
       {good, "-o", dir.File("no/such/folder/r.html")},
       1,
       "zrreport: u.xml.csv:1: not a zrharness table (the first line is not \"FILE, WIDTH, "
       "HEIGHT, THREAD, FPS, PSNR, SSIM, QPISlice, BITRATE, CODEC,PRESET,OPTSTRING\")\n"
       "zrreport: cannot write " +
           dir.File("no/such/folder/bdrate.csv")},
      {"one bad table beside a good one",
       {good},
       0,
       "zrreport: u.xml.csv:1: not a zrharness table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out, err;
    EXPECT_EQ(RunReport(c.args, out, err), c.status);
    // Only the start of standard error is compared. Messages about tables come first, so the
    // unknown-anchor case sees the bad table's message there and is told apart by its status of 2.
    EXPECT_EQ(err.str().substr(0, c.err.size()), c.err) << err.str();
  }
  // These files come from the last case, the one run that succeeds. Without -o both the page and
  // the CSV are written into the result folder itself.
  EXPECT_TRUE(testing_support::FileExists(good + "/report.html"));
  EXPECT_NE(ReadFile(good + "/bdrate.csv").find("X264 fast,X264 fast,clips/a.yuv,352,288,0,"),
            std::string::npos);
}

}  // namespace
}  // namespace report
